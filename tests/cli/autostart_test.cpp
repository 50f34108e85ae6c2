// talvik --autostart: where the entry goes, what it says, and that "off"
// leaves the folders exactly as "on" found them.
#include "cli/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli_fixture.h"

namespace talvik::cli {
namespace {

namespace fs = std::filesystem;

// Checks where the login entry is written, how a program path is quoted for it, and what switching
// it on and off does to the disk. The first tests and the last call pure helpers with tables of
// inputs. The others call runAutostart on a fresh temporary folder named through Environment, so
// the user's own settings are not touched. The on and off tests compare snapshots of that folder
// taken before and after, which catches leftovers that a check of the entry alone would miss.
TEST(Autostart, Folder) {
    const struct {
        const char* name;
        // In both variables nullopt means unset and "" means set but empty. A folder of nullopt
        // means there is no usable place for the entry.
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::optional<fs::path> folder;
    } cases[] = {
        {"XDG_CONFIG_HOME", "/x/cfg", "/home/u", "/x/cfg/autostart"},
        {"unset", std::nullopt, "/home/u", "/home/u/.config/autostart"},
        {"empty", "", "/home/u", "/home/u/.config/autostart"},
        {"relative is ignored", "cfg", "/home/u", "/home/u/.config/autostart"},
        {"no home", std::nullopt, std::nullopt, std::nullopt},
        {"relative home", std::nullopt, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.configHome = c.configHome;
        env.home = c.home;
        EXPECT_EQ(autostartFolder(env), c.folder);
    }
    EXPECT_EQ(autostartFileName(), std::string(TALVIK_APP_ID) + ".desktop");
}

TEST(Autostart, ExecArguments) {
    const struct {
        std::string argument;
        std::optional<std::string> exec;
    } cases[] = {
        {"talvik", "talvik"},
        {"/usr/local/bin/talvik", "/usr/local/bin/talvik"},
        {"/home/u/my build/talvik", R"("/home/u/my build/talvik")"},
        {"/opt/100%/talvik", "/opt/100%%/talvik"},
        {"/a\"b/talvik", R"("/a\\"b/talvik")"},
        {"/a$b/talvik", R"("/a\\$b/talvik")"},
        {"/a`b/talvik", R"("/a\\`b/talvik")"},
        {"/a\\b/talvik", R"("/a\\\\b/talvik")"},
        {"/a'b (1)/talvik", R"("/a'b (1)/talvik")"},
        {"/a\nb/talvik", std::nullopt},
        {"/a\tb/talvik", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(execArgument(c.argument), c.exec);
    }
}

// Every path under root with its type, mode and contents.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by relative path and sorted, so two snapshots compare with == whatever order the
    // folder was walked in.
    std::map<std::string, std::string> found;
    // The iterator would throw on a missing root; an empty map stands for it instead.
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself, not what it points to.
        struct stat st{};
        ::lstat(entry.path().c_str(), &st);
        // st_mode holds the file type as well as the permission bits, so a changed permission also
        // makes snapshots differ.
        std::string what = std::to_string(st.st_mode);
        if (entry.is_regular_file()) {
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            what += " " + text.str();
        }
        found[fs::relative(entry.path(), root).string()] = what;
    }
    return found;
}

// A file that cannot be opened reads as empty text, so the caller's expectation fails instead of
// an exception being thrown.
std::string readText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of its statement, so the text is on disk before a
// following snapshot reads it.
void makeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(Autostart, OnThenOffLeavesTheFoldersAsTheyWere) {
    const struct {
        const char* name;
        std::function<void(const fs::path& configHome)> before;
        // How many times "on" runs before the single "off", which must undo them all.
        int ons;
    } cases[] = {
        {"no config folder at all", [](const fs::path&) {}, 1},
        {"config folder without autostart", [](const fs::path& c) { fs::create_directories(c); },
         1},
        {"empty autostart folder",
         [](const fs::path& c) { fs::create_directories(c / "autostart"); }, 1},
        {"autostart folder with other entries",
         [](const fs::path& c) {
             makeFile(c / "autostart" / "other.desktop", "[Desktop Entry]\nName=Other\n");
         },
         1},
        {"on twice", [](const fs::path&) {}, 2},
        {"on twice beside other entries",
         [](const fs::path& c) { makeFile(c / "autostart" / "x.desktop", "x"); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // env.configHome stays unset, so the folder has to be derived from home. The home folder
        // is not created here either, so in the first case "off" must leave no trace of it.
        const fs::path configHome = dir.path() / "home" / ".config";
        Environment env;
        env.home = (dir.path() / "home").string();
        c.before(configHome);
        const auto before = snapshot(dir.path());

        for (int i = 0; i < c.ons; ++i) {
            test::Captured io;
            // ASSERT ends the whole test, later cases included, because the checks below need the
            // entry to exist.
            ASSERT_EQ(runAutostart(true, env, "talvik", io.streams()), 0) << io.err();
        }
        const fs::path entry = configHome / "autostart" / autostartFileName();
        const std::string text = readText(entry);
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
        // The leading newline in the pattern makes sure Exec starts a line of its own.
        EXPECT_NE(text.find("\nExec=talvik --background\n"), std::string::npos) << text;
        // Nothing but the entry and the folders it needs was added.
        auto after = snapshot(dir.path());
        // Removes by path only. A changed mode or content in an older file is caught by the full
        // comparison after "off".
        for (const auto& [path, what] : before) after.erase(path);
        for (const auto& [path, what] : after) {
            EXPECT_TRUE(fs::path(path) == fs::relative(entry, dir.path()) ||
                        fs::is_directory(dir.path() / path))
                << path;
        }

        test::Captured io;
        ASSERT_EQ(runAutostart(false, env, "talvik", io.streams()), 0) << io.err();
        EXPECT_EQ(io.out(), "Talvik no longer starts at login\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// "Off" with nothing to remove is a success, and it keeps a neighbour's entry.
TEST(Autostart, OffWithoutAnEntryChangesNothing) {
    test::TempDir dir;
    Environment env;
    env.configHome = (dir.path() / "cfg").string();
    makeFile(dir.path() / "cfg" / "autostart" / "other.desktop", "x");
    const auto before = snapshot(dir.path());
    test::Captured io;
    EXPECT_EQ(runAutostart(false, env, "talvik", io.streams()), 0);
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(Autostart, EntryUsesXdgConfigHomeAndThePrivateFolderRule) {
    test::TempDir dir;
    Environment env;
    env.configHome = (dir.path() / "cfg").string();
    // Both variables are set to different places, so the test can tell which one was used.
    env.home = (dir.path() / "elsewhere").string();
    test::Captured io;
    // The program arrives already quoted, in the form execArgument gives for a path with a space,
    // and goes into the Exec line unchanged.
    ASSERT_EQ(runAutostart(true, env, R"("/my build/talvik")", io.streams()), 0);
    const fs::path entry = dir.path() / "cfg" / "autostart" / autostartFileName();
    EXPECT_EQ(io.out(), "Talvik starts at login: " + entry.string() + "\n");
    EXPECT_NE(readText(entry).find("\nExec=\"/my build/talvik\" --background\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    struct stat st{};
    ASSERT_EQ(::stat((dir.path() / "cfg").c_str(), &st), 0);
    // The mask drops the file type bits. The config folder did not exist, so this is the mode it
    // was created with.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Autostart, UnwritableFolderIsAnError) {
    test::TempDir dir;
    Environment env;
    // A file where the config folder should be.
    makeFile(dir.path() / "cfg", "not a folder");
    // A regular file in the way stops folder creation even for root, which a folder without write
    // permission would not.
    env.configHome = (dir.path() / "cfg").string();
    test::Captured io;
    EXPECT_EQ(runAutostart(true, env, "talvik", io.streams()), 1);
    EXPECT_TRUE(io.err().starts_with("talvik: cannot write ")) << io.err();
}

// An entry that records a program in a build tree or a temporary folder may
// start nothing at the next login: such places are named for a warning.
TEST(Autostart, TransientPlacesAreNamed) {
    EXPECT_EQ(transientPlaceOf("/usr/bin/talvik"), std::nullopt);
    EXPECT_EQ(transientPlaceOf("/tmp/talvik-1.0/talvik"), "in a temporary folder");
    EXPECT_EQ(transientPlaceOf("/var/tmp/talvik"), "in a temporary folder");
    // The match is on whole path components, so a name that merely begins with tmp does not count.
    EXPECT_EQ(transientPlaceOf("/tmpfiles/talvik"), std::nullopt);
    // This test program lives in the build tree beside CMakeCache.txt.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // A build tree under /tmp fits both descriptions, so the check is skipped there.
    if (!self.string().starts_with("/tmp/")) {
        EXPECT_EQ(transientPlaceOf(self), "in a build tree") << self;
    }
}

}  // namespace
}  // namespace talvik::cli
