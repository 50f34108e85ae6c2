// The secret of send, listen and the window: the file checks (private, one
// line, not empty) and where the squelch comes from.
#include "cli/secret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli_fixture.h"

namespace talvik::cli {
namespace {

// Puts `bytes` in `name` under the temporary folder, gives the file exactly `mode` and returns its
// full path. The name may include a subfolder, as "talvik/secret" does further down, but that
// folder has to exist first: open creates the file, not its parents.
std::string writeFile(const test::TempDir& dir, const std::string& name, std::string_view bytes,
                      mode_t mode) {
    const std::string path = (dir.path() / name).string();
    const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void.
    // The descriptor is tested first, so a failed open does not reach writeAll.
    EXPECT_TRUE(fd && writeAll(fd.get(), bytes));
    // The mode passed to open is filtered by the umask and has no effect on a file that already
    // exists, so chmod sets the bits the case asks for.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// One line end is dropped, be it LF or CR LF, while inner and outer spaces and a "::" stay in the
// secret. Extra bits for the owner do no harm: 0700 is accepted like 0600.
TEST(SecretFile, PrivateOneLineFilesAreRead) {
    const struct {
        std::string bytes;
        mode_t mode;
        std::string secret;
    } cases[] = {
        {"hunter2\n", 0600, "hunter2"},
        {"hunter2", 0400, "hunter2"},
        {"hunter2\r\n", 0600, "hunter2"},
        {"with spaces and :: inside\n", 0700, "with spaces and :: inside"},
        {"s\xC3\xA9kr\xC3\xA9t\n", 0600, "s\xC3\xA9kr\xC3\xA9t"},
        {"  padded  \n", 0600, "  padded  "},  // taken byte for byte, as the entry does
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto result = readSecretFile(writeFile(dir, "key", c.bytes, c.mode));
        // The text after << is evaluated only when the assertion fails. On success the variant
        // holds a string, and this std::get would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(result))
            << std::get<SecretRefused>(result).message;
        EXPECT_EQ(std::get<std::string>(result), c.secret);
    }
}

// One bit for group or others is enough to refuse, even execute alone (0601). Just one line end is
// forgiven: "\n" leaves nothing and counts as empty, while "hunter2\n\n" still has a newline after
// the first is dropped and counts as two lines.
TEST(SecretFile, RefusedFilesNeverShowTheSecret) {
    const struct {
        std::string bytes;
        // The rows with a mode other than 0600 hold a valid secret, so the mode is the one thing
        // that can get them refused.
        mode_t mode;
        std::string why;
    } cases[] = {
        {"hunter2\n", 0644, "is open to others (mode 0644)"},
        {"hunter2\n", 0640, "is open to others (mode 0640)"},
        {"hunter2\n", 0604, "is open to others (mode 0604)"},
        {"hunter2\n", 0620, "is open to others (mode 0620)"},  // others could change it
        {"hunter2\n", 0602, "is open to others (mode 0602)"},
        {"hunter2\n", 0601, "is open to others (mode 0601)"},
        {"", 0600, "is empty"},
        {"\n", 0600, "is empty"},
        {"hunter2\nsecond\n", 0600, "holds more than one line"},
        {"hunter2\n\n", 0600, "holds more than one line"},
        {std::string(2000, 'k'), 0600, "is too long"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = writeFile(dir, "key", c.bytes, c.mode);
        const auto result = readSecretFile(path);
        ASSERT_TRUE(std::holds_alternative<SecretRefused>(result));
        const std::string& message = std::get<SecretRefused>(result).message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    }
    // No file, and a folder.
    for (const std::string& path : {(dir.path() / "missing").string(), dir.path().string()}) {
        SCOPED_TRACE(path);
        // Only the refusal is checked here, not its wording.
        EXPECT_TRUE(std::holds_alternative<SecretRefused>(readSecretFile(path)));
    }
}

// Only a regular file holds a secret: a FIFO nobody writes to (which would
// block the open for ever), a pipe with a writer that never writes (which
// would block the read) and a device are refused at once.
TEST(SecretFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
    test::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // Mode 0600 keeps the permission rule out of play, so the refusal has to come from the file's
    // type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // If the write end were closed, a read would see end of file and return at once, and the case
    // would no longer cover a read that blocks.
    base::UniqueFd read(ends[0]), write(ends[1]);  // the writer stays open, silent
    for (const std::string& path :
         {fifo, "/proc/self/fd/" + std::to_string(read.get()), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const auto result = readSecretFile(path);
        ASSERT_TRUE(std::holds_alternative<SecretRefused>(result));
        // /dev/zero is normally open to everyone, yet the type is the reason expected, so the type
        // has to be judged before the mode. A call that blocked would hang the test here, as
        // nothing sets a time limit.
        EXPECT_NE(std::get<SecretRefused>(result).message.find("is not a regular file"),
                  std::string::npos)
            << std::get<SecretRefused>(result).message;
    }
}

// The order of precedence: squelch off beats everything, then the named file, then the variable.
// An empty variable gives the same result as an unset one.
TEST(SecretFile, WhereTheSquelchComesFrom) {
    test::TempDir dir;
    const std::string file = writeFile(dir, "key", "from-file\n", 0600);
    // A file that would be refused if it were used. With squelch off it must not matter; with
    // squelch on it must stop the command.
    const std::string open = writeFile(dir, "open", "from-file\n", 0644);
    const struct {
        const char* name;
        SquelchOptions options;
        std::optional<std::string> env;
        link::Squelch expected;
    } cases[] = {
        {"nothing: on without a secret", {}, std::nullopt, {true, ""}},
        {"empty variable", {}, "", {true, ""}},
        {"variable", {}, "from-env", {true, "from-env"}},
        {"file", {file, false}, std::nullopt, {true, "from-file"}},
        {"file before variable", {file, false}, "from-env", {true, "from-file"}},
        {"off ignores the variable", {std::nullopt, true}, "from-env", {false, ""}},
        {"off ignores the file", {open, true}, "from-env", {false, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Environment has neither configHome nor home, so userSecretFile finds no path and
        // the user's own file cannot affect these cases.
        Environment env;
        env.secret = c.env;
        const auto result = resolveSquelch(c.options, env);
        ASSERT_TRUE(std::holds_alternative<link::Squelch>(result));
        EXPECT_EQ(std::get<link::Squelch>(result).enabled, c.expected.enabled);
        EXPECT_EQ(std::get<link::Squelch>(result).secret, c.expected.secret);
    }
    Environment env;
    env.secret = "from-env";
    EXPECT_TRUE(std::holds_alternative<SecretRefused>(resolveSquelch({open, false}, env)))
        << "a refused file does not fall back to the variable";
}

// The user's own secret file serves the window and the commands alike when
// nothing else names a secret, and obeys the same rules.
TEST(SecretFile, TheUsersFileWhenNothingElseNamesOne) {
    test::TempDir dir;
    Environment env;
    env.configHome = dir.path().string();
    ASSERT_EQ(userSecretFile(env), dir.path() / "talvik" / "secret");
    // Captures env by reference, so each call sees the variable as it stands then and the file as
    // last written.
    auto starting = [&] { return startingSecret(env); };
    // A missing file is no error here, unlike a missing file given to readSecretFile directly,
    // which is refused.
    EXPECT_EQ(std::get<std::string>(starting()), "") << "no file: no secret";

    ASSERT_EQ(::mkdir((dir.path() / "talvik").c_str(), 0700), 0);
    writeFile(dir, "talvik/secret", "mine\n", 0600);
    EXPECT_EQ(std::get<std::string>(starting()), "mine");
    const auto squelch = resolveSquelch({}, env);
    ASSERT_TRUE(std::holds_alternative<link::Squelch>(squelch));
    EXPECT_EQ(std::get<link::Squelch>(squelch).secret, "mine");

    env.secret = "";
    EXPECT_EQ(std::get<std::string>(starting()), "mine") << "an empty variable names none";
    env.secret = "from-env";
    EXPECT_EQ(std::get<std::string>(starting()), "from-env") << "the variable comes first";
    // Leaves the file as the only source for the refusal checks below.
    env.secret.reset();

    // Same contents as before, so the group's read bit is the only difference.
    writeFile(dir, "talvik/secret", "mine\n", 0640);
    const auto refused = starting();
    ASSERT_TRUE(std::holds_alternative<SecretRefused>(refused));
    EXPECT_NE(std::get<SecretRefused>(refused).message.find("is open to others"),
              std::string::npos);
    EXPECT_EQ(std::get<SecretRefused>(refused).message.find("mine"), std::string::npos);
    EXPECT_TRUE(std::holds_alternative<SecretRefused>(resolveSquelch({}, env)));

    // Without configHome the path is built from home plus ".config"; with neither there is no path
    // at all. Nothing is opened here, so /home/u need not exist.
    Environment homeOnly;
    homeOnly.home = "/home/u";
    EXPECT_EQ(userSecretFile(homeOnly), std::filesystem::path("/home/u/.config/talvik/secret"));
    EXPECT_EQ(userSecretFile(Environment{}), std::nullopt);
}

}  // namespace
}  // namespace talvik::cli
