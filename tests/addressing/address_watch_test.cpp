// The real address watch, in a network of its own made for one thread (so
// nothing of this machine's changes): an address added there is reported
// from the watching thread, and dropping the watch stops it at once.
#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "addressing/address_watch.h"
#include "base/process.h"

namespace talvik::addressing {
namespace {

using namespace std::chrono_literals;

TEST(AddressWatch, ReportsAnAddressAddedInItsNetwork) {
    std::mutex mu;
    std::condition_variable cv;
    int reports = 0;
    std::string skip;
    // Only this thread (and what it starts: the watch, ip) moves.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = std::string("no network of its own: ") + std::strerror(errno);
            return;
        }
        AddressWatch watch = watchSystemAddresses([&] {
            {
                std::lock_guard lock(mu);
                ++reports;
            }
            cv.notify_all();
        });
        ASSERT_TRUE(watch);
        if (base::runCommand({"ip", "addr", "add", "10.200.0.1/24", "dev", "lo"}) != 0) {
            skip = "ip cannot add an address here";
            return;
        }
        {
            std::unique_lock lock(mu);
            EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return reports > 0; }));
        }
        watch.reset();  // wakes and joins the watching thread, which waits in poll
    }).join();
    if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace talvik::addressing
