// The message and caller on screen belong to the same page at every moment,
// whatever order the writes of a burst reach the UI thread's real task queue
// in: the refresh of each page and the ring thread's write after its flashes
// share one slot, and each reads message and caller together.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"
#include "alert/ring_cycle.h"
#include "console/app.h"
#include "support/fake_clock.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;

struct Page {
    std::string message;
    std::string sender;
};

std::string callerOf(const std::string& sender) {
    return addressing::ipToPhoneNumber(addressing::parseIpAddress(sender));
}

// What the test does, step by step, between two runs of the queue.
enum class Step { Page1, Page2, Page3, Tick, RunQueue };

struct InterleavingCase {
    const char* name;
    std::vector<Step> steps;
};

class ShownPage : public ::testing::TestWithParam<InterleavingCase> {
protected:
    void SetUp() override {
        for (const Page& p : pages) callerOfMessage[p.message] = callerOf(p.sender);
        b.state = std::make_shared<alert::PagerState>();
        b.ackChannel = std::make_shared<alert::AckChannel>(clock);
        b.clock = &clock;
        b.ringThreads = threads;
        // Every task is followed by a look at the screen, as a redraw would.
        b.post = [this](alert::UiTask task) {
            queue.post([this, task = std::move(task)] {
                task();
                look();
            });
        };
        b.postLatest = [this](int slot, alert::UiTask task) {
            queue.postLatest(slot, [this, task = std::move(task)] {
                task();
                look();
            });
        };
        b.view = std::make_shared<alert::AlertView>(alert::AlertView{
            .setStatus = [this](const std::string& t) { status = t; },
            .setCallerId = [this](const std::string& t) { caller = t; },
            .setAckVisible = [](bool) {},
            .setPanel = [](alert::PanelColour) {},
            .raiseWindow = [] {},
        });
    }

    void TearDown() override {
        alert::stopRinging(b);
        EXPECT_TRUE(threads->waitForLive(0, 30s));
        queue.close();
    }

    // A message on the status line must sit beside its own page's caller.
    void look() {
        ++looks;
        const auto page = callerOfMessage.find(status);
        if (page == callerOfMessage.end()) return;
        EXPECT_EQ(caller, page->second) << "message " << status << " after task " << looks;
    }

    const std::vector<Page> pages = {
        {"M1", "127.0.0.1"}, {"M2", "192.168.1.10"}, {"M3", "10.20.30.40"}};
    std::map<std::string, std::string> callerOfMessage;
    alert::FakeClock clock;
    TaskQueue queue;
    std::shared_ptr<alert::RingThreads> threads = std::make_shared<alert::RingThreads>();
    alert::RingBindings b;
    std::string status, caller;
    int looks = 0;
};

TEST_P(ShownPage, MessageAndCallerAlwaysBelongToOnePage) {
    const Page* last = nullptr;
    for (Step step : GetParam().steps) {
        switch (step) {
            case Step::Page1:
            case Step::Page2:
            case Step::Page3:
                last = &pages[static_cast<std::size_t>(step)];
                alert::handleIncoming(b, last->message, last->sender);
                break;
            case Step::Tick:  // to the end of the next tick's flashes
                ASSERT_TRUE(clock.runFor(3650ms, 1));
                break;
            case Step::RunQueue:
                queue.runPending();
                break;
        }
    }
    queue.runPending();
    ASSERT_NE(last, nullptr);
    // Once the queue is empty the newest page is the one shown.
    EXPECT_EQ(status, last->message);
    EXPECT_EQ(caller, callerOf(last->sender));
    EXPECT_GT(looks, 0);
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const InterleavingCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Bursts, ShownPage,
    ::testing::Values(
        // A merged refresh waits in the queue while the tick writes the
        // status; a newer page then replaces the refresh in its old place.
        InterleavingCase{"TickBetweenMergedRefreshes",
                         {Step::Page1, Step::RunQueue, Step::Page2, Step::Tick, Step::Page3}},
        InterleavingCase{"TickWithNoRefreshPending",
                         {Step::Page1, Step::RunQueue, Step::Tick, Step::Page2, Step::Page3}},
        InterleavingCase{"PagesDrawnBetweenTicks",
                         {Step::Page1, Step::Page2, Step::RunQueue, Step::Tick, Step::RunQueue,
                          Step::Page3, Step::Tick}},
        InterleavingCase{"TwoTicksAndNoDrawing",
                         {Step::Page1, Step::Tick, Step::Page2, Step::Tick, Step::Page3}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvik::console
