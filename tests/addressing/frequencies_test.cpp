// The frequency list from injected and real interfaces, and the own address
// found by the route probe: on this machine, and in a private network
// namespace whose interfaces and routes the test sets up itself.
#include "addressing/frequencies.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "addressing/capcode.h"

extern char** environ;

namespace talvik::addressing {
namespace {

using Interfaces = std::optional<std::vector<InterfaceInfo>>;
using Lines = std::vector<std::string>;

IpAddress mapped(int a, int b, int c, int d) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[10] = bytes[11] = 0xff;
    bytes[12] = static_cast<std::uint8_t>(a);
    bytes[13] = static_cast<std::uint8_t>(b);
    bytes[14] = static_cast<std::uint8_t>(c);
    bytes[15] = static_cast<std::uint8_t>(d);
    return IpAddress::v6(bytes);
}

IpAddress ip(std::string_view text) { return parseIpAddress(text).value(); }

struct ListCase {
    const char* name;
    Interfaces interfaces;
    Lines expected;
};

TEST(GetInterfaceList, InjectedInterfaces) {
    const std::string all(kAllChannels);
    const ListCase cases[] = {
        {"listing fails", std::nullopt, {all}},
        {"no interfaces", std::vector<InterfaceInfo>{}, {all}},
        {"ordinary host",
         std::vector<InterfaceInfo>{{"lo", std::vector{ip("127.0.0.1"), ip("::1")}},
                                    {"eth0", std::vector{ip("192.168.1.5"), ip("fe80::1")}},
                                    {"tailscale0", std::vector{ip("100.101.102.103")}}},
         {all, "127.0.0.1 (LOOP)", "192.168.1.5 (eth0)", "100.101.102.103 (TAILSCALE)"}},
        {"several addresses keep their order",
         std::vector<InterfaceInfo>{
             {"eth0", std::vector{ip("10.0.0.9"), ip("10.0.0.2"), ip("192.168.7.1")}}},
         {all, "10.0.0.9 (eth0)", "10.0.0.2 (eth0)", "192.168.7.1 (eth0)"}},
        {"interfaces keep the given order",
         std::vector<InterfaceInfo>{{"wlan0", std::vector{ip("10.1.1.1")}},
                                    {"eth0", std::vector{ip("10.2.2.2")}}},
         {all, "10.1.1.1 (wlan0)", "10.2.2.2 (eth0)"}},
        // Only the text prefix counts, not the 100.64.0.0/10 range.
        {"100. prefix",
         std::vector<InterfaceInfo>{
             {"eth1", std::vector{ip("100.0.0.1"), ip("100.64.0.1"), ip("100.255.1.1"),
                                  ip("10.0.0.100"), ip("1.100.0.0")}}},
         {all, "100.0.0.1 (TAILSCALE)", "100.64.0.1 (TAILSCALE)", "100.255.1.1 (TAILSCALE)",
          "10.0.0.100 (eth1)", "1.100.0.0 (eth1)"}},
        // Loopback is labelled by its range, whatever interface holds it.
        {"loopback anywhere",
         std::vector<InterfaceInfo>{
             {"dummy0", std::vector{ip("127.5.6.7"), ip("127.255.255.255"), ip("128.0.0.1")}},
             {"lo", std::vector{mapped(127, 0, 0, 1)}}},
         {all, "127.5.6.7 (LOOP)", "127.255.255.255 (LOOP)", "128.0.0.1 (dummy0)",
          "127.0.0.1 (LOOP)"}},
        {"mapped addresses shown dotted",
         std::vector<InterfaceInfo>{
             {"eth0", std::vector{mapped(192, 168, 1, 5), mapped(100, 1, 1, 1)}}},
         {all, "192.168.1.5 (eth0)", "100.1.1.1 (TAILSCALE)"}},
        {"interface whose addresses could not be listed is skipped",
         std::vector<InterfaceInfo>{
             {"eth0", std::nullopt}, {"eth1", std::vector{ip("10.0.0.1")}}, {"eth2", std::nullopt}},
         {all, "10.0.0.1 (eth1)"}},
        {"IPv6 only",
         std::vector<InterfaceInfo>{
             {"eth0", std::vector{ip("2001:db8::c0a8:10a"), ip("::1"), ip("::102:304")}},
             {"eth1", std::vector<IpAddress>{}}},
         {all}},
        // Names are shown as the system reports them; the format takes them literally.
        {"odd names",
         std::vector<InterfaceInfo>{{"%s%n", std::vector{ip("10.0.0.1")}},
                                    {"", std::vector{ip("10.0.0.2")}}},
         {all, "10.0.0.1 (%s%n)", "10.0.0.2 ()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Interfaces given = c.interfaces;
        EXPECT_EQ(getInterfaceList([&given] { return given; }), c.expected);
    }
    EXPECT_EQ(getInterfaceList(InterfaceSource{}), Lines{all});
}

// The entry's address part, as the receiver reads it: the text before the first space.
std::string addressPart(const std::string& entry) { return entry.substr(0, entry.find(' ')); }

TEST(GetInterfaceList, RealInterfaces) {
    const Lines list = getInterfaceList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), kAllChannels);
    EXPECT_NE(std::find(list.begin(), list.end(), "127.0.0.1 (LOOP)"), list.end());
    for (std::size_t i = 1; i < list.size(); ++i) {
        const auto address = parseIpAddress(addressPart(list[i]));
        ASSERT_TRUE(address && address->size() == 4) << list[i];
        EXPECT_TRUE(list[i].ends_with(")")) << list[i];
    }
}

// The system's interfaces come in index order under their own names.
TEST(SystemInterfaces, IndexOrderAndNames) {
    const auto interfaces = systemInterfaces();
    ASSERT_TRUE(interfaces);
    ASSERT_FALSE(interfaces->empty());
    unsigned previous = 0;
    bool sawLoopback = false;
    for (const InterfaceInfo& interface : *interfaces) {
        const unsigned index = ::if_nametoindex(interface.name.c_str());
        ASSERT_NE(index, 0u) << interface.name;
        EXPECT_GT(index, previous) << interface.name;
        previous = index;
        ASSERT_TRUE(interface.addresses) << interface.name;
        for (const IpAddress& address : *interface.addresses) {
            if (address == IpAddress::v4(127, 0, 0, 1)) sawLoopback = true;
        }
    }
    EXPECT_TRUE(sawLoopback);
}

int openDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

TEST(GetOutboundIP, OnThisMachine) {
    const auto own = getOutboundIP();
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 4u);
    // Either the no-route fallback or one of this machine's own addresses.
    if (*own != IpAddress::v4(127, 0, 0, 1)) {
        const Lines list = getInterfaceList();
        const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
            return addressPart(entry) == ipToText(*own);
        });
        EXPECT_TRUE(listed) << ipToText(*own);
    }
}

TEST(GetOutboundIP, ProbeCases) {
    const auto loopback = IpAddress::v4(127, 0, 0, 1);
    // The local end of a route to ::1 is ::1, which has no IPv4 form.
    EXPECT_EQ(getOutboundIP("::1"), std::nullopt);
    // A socket without SO_BROADCAST may not connect to the broadcast address.
    EXPECT_EQ(getOutboundIP("255.255.255.255"), loopback);
    EXPECT_EQ(getOutboundIP("not an address"), loopback);
    EXPECT_EQ(getOutboundIP(""), loopback);
    // A mapped probe goes out over IPv4 and gives a plain 4-byte address.
    EXPECT_EQ(getOutboundIP("::ffff:127.0.0.1"), loopback);
}

TEST(GetOutboundIP, ClosesItsSocketOnEveryPath) {
    const int before = openDescriptors();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 50; ++i) {
        getOutboundIP();
        getOutboundIP("::1");
        getOutboundIP("255.255.255.255");
        getOutboundIP("127.0.0.1");
    }
    EXPECT_EQ(openDescriptors(), before);
}

// [SECTION] A private network namespace

// Runs `ip` with the given arguments, without a shell; true when it succeeds.
bool runIp(const std::vector<std::string>& args) {
    static const char* const candidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    const char* program = nullptr;
    for (const char* candidate : candidates) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (!program) return false;
    std::vector<char*> argv{const_cast<char*>("ip")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr int kCannotSetUp = 77;

// In a child process: enter a new network namespace, run the set-up `ip`
// commands, then run body; its lines come back through a pipe. The child
// only computes, the parent asserts. Skips where namespaces or the
// interfaces they need are not available.
struct NamespaceRun {
    bool skipped = false;
    Lines lines;
};

NamespaceRun inNetworkNamespace(const std::vector<std::vector<std::string>>& setup,
                                const std::function<Lines()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {true, {}};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(kCannotSetUp);
        for (const auto& command : setup) {
            if (!runIp(command)) ::_exit(kCannotSetUp);
        }
        std::string out;
        for (const std::string& line : body()) out += line + "\n";
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    NamespaceRun run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSetUp) {
        run.skipped = true;
        return run;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        run.lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

std::string textOf(const std::optional<IpAddress>& address) {
    return address ? ipToText(*address) + "/" + std::to_string(address->size()) : "none";
}

// Interfaces made here: lo up; t0 down with two primary addresses, an alias
// and an IPv6 address; t1 up with a loopback-range address and a default
// route through it, so the probe's route is known. Addresses are added in
// the order the kernel keeps them (host scope before global on one device).
const std::vector<std::vector<std::string>> kTwoTunnels = {
    {"link", "set", "lo", "up"},
    {"tuntap", "add", "dev", "t0", "mode", "tun"},
    {"tuntap", "add", "dev", "t1", "mode", "tun"},
    {"addr", "add", "10.9.0.1/24", "dev", "t0"},
    {"addr", "add", "100.1.2.3/32", "dev", "t0"},
    {"addr", "add", "10.9.0.2/24", "dev", "t0", "label", "t0:a"},
    {"addr", "add", "fd00:9::5/64", "dev", "t0", "nodad"},
    {"addr", "add", "127.9.9.9/32", "dev", "t1"},
    {"addr", "add", "10.9.1.1/24", "dev", "t1"},
    {"link", "set", "t1", "up"},
    {"route", "add", "default", "dev", "t1"},
};

TEST(NetworkNamespace, FrequencyListFromRealInterfaces) {
    const NamespaceRun run = inNetworkNamespace(kTwoTunnels, [] { return getInterfaceList(); });
    if (run.skipped) GTEST_SKIP() << "no network namespace with tun devices here";
    const Lines expected = {std::string(kAllChannels), "127.0.0.1 (LOOP)",
                            // t0 is down and still offered; the alias shows its interface's name.
                            "10.9.0.1 (t0)", "100.1.2.3 (TAILSCALE)", "10.9.0.2 (t0)",
                            "127.9.9.9 (LOOP)", "10.9.1.1 (t1)"};
    EXPECT_EQ(run.lines, expected);
}

TEST(NetworkNamespace, OutboundAddressFollowsTheDefaultRoute) {
    const NamespaceRun run = inNetworkNamespace(kTwoTunnels, [] {
        return Lines{textOf(getOutboundIP()), textOf(getOutboundIP("::ffff:192.0.2.7")),
                     textOf(getOutboundIP("10.9.0.77"))};
    });
    if (run.skipped) GTEST_SKIP() << "no network namespace with tun devices here";
    // The default route leaves through t1; 10.9.0.0/24 is on t0, which is
    // down, so its route is the default one too.
    EXPECT_EQ(run.lines, (Lines{"10.9.1.1/4", "10.9.1.1/4", "10.9.1.1/4"}));
}

TEST(NetworkNamespace, NoRouteGivesLoopback) {
    const NamespaceRun run = inNetworkNamespace({{"link", "set", "lo", "up"}}, [] {
        return Lines{textOf(getOutboundIP()), ipToPhoneNumber(getOutboundIP()),
                     textOf(getOutboundIP("::1"))};
    });
    if (run.skipped) GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(run.lines, (Lines{"127.0.0.1/4", "(213) 070-6433", "none"}));
}

}  // namespace
}  // namespace talvik::addressing
