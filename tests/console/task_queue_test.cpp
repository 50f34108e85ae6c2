// The queue of tasks posted to the UI thread: order, posting from many
// threads without waiting, one pending task per slot, waking the loop, and
// what happens to posts once the application is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "console/app.h"
#include "console/identity.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 30s;

// A flag one thread raises and another waits for, with a deadline.
class Event {
public:
    void set() {
        {
            std::lock_guard lock(mu_);
            set_ = true;
        }
        cv_.notify_all();
    }
    bool waitFor(std::chrono::seconds span) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, span, [this] { return set_; });
    }
    bool isSet() {
        std::lock_guard lock(mu_);
        return set_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Polls a condition with short sleeps until it holds or the deadline passes.
template <class Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TaskQueue, RunsTasksInPostedOrderAndOnlyThoseQueuedBeforeTheCall) {
    TaskQueue q;
    std::vector<int> ran;
    for (int i = 0; i < 50; ++i) q.post([&ran, i] { ran.push_back(i); });
    // A task posting another: that one waits for the next call, so a task
    // that keeps reposting itself cannot starve the loop.
    q.post([&] { q.post([&ran] { ran.push_back(99); }); });
    EXPECT_EQ(q.pending(), 51u);

    EXPECT_EQ(q.runPending(), 51u);
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);

    EXPECT_EQ(q.pending(), 1u);
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(ran.back(), 99);
    EXPECT_EQ(q.runPending(), 0u);
}

TEST(TaskQueue, ManyThreadsPostWhileTheLoopDrainsAndEachKeepsItsOrder) {
    constexpr int kThreads = 4, kPerThread = 2000;
    TaskQueue q;
    std::vector<std::vector<int>> seen(kThreads);  // touched only by the draining thread
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&q, &seen, t] {
            for (int i = 0; i < kPerThread; ++i) {
                q.post([&seen, t, i] { seen[static_cast<std::size_t>(t)].push_back(i); });
            }
        });
    }
    // Drain concurrently with the producers until everything ran.
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (total < std::size_t{kThreads} * kPerThread &&
           std::chrono::steady_clock::now() < deadline) {
        const std::size_t ran = q.runPending();
        total += ran;
        if (ran == 0) std::this_thread::sleep_for(1ms);
    }
    for (auto& p : producers) p.join();
    ASSERT_EQ(total, std::size_t{kThreads} * kPerThread);
    for (int t = 0; t < kThreads; ++t) {
        const auto& s = seen[static_cast<std::size_t>(t)];
        ASSERT_EQ(s.size(), std::size_t{kPerThread}) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(s[static_cast<std::size_t>(i)], i) << "thread " << t;
        }
    }
}

TEST(TaskQueue, PostingDoesNotWaitForARunningTask) {
    TaskQueue q;
    Event longTaskStarted, releaseLongTask, longTaskFinished, posted;
    std::atomic<int> wakes{0};
    q.setWaker([&wakes] { ++wakes; });
    bool lateTaskRan = false;
    q.post([&] {
        longTaskStarted.set();
        // Longer than the poster is given, so a post that waits for this
        // task cannot slip through when it gives up.
        releaseLongTask.waitFor(3 * kDeadline);
        longTaskFinished.set();
    });
    std::thread loop([&q] { q.runPending(); });
    if (!longTaskStarted.waitFor(kDeadline)) {
        releaseLongTask.set();
        loop.join();
        FAIL() << "the long task never started";
    }

    // Post from another thread while the loop is inside the long task; the
    // post (and its wake-up) must return while the task is still running.
    std::thread poster([&] {
        q.post([&lateTaskRan] { lateTaskRan = true; });
        posted.set();
    });
    const bool postReturned = posted.waitFor(kDeadline);
    const bool taskStillRunning = !longTaskFinished.isSet();
    releaseLongTask.set();
    poster.join();
    loop.join();
    EXPECT_TRUE(postReturned && taskStillRunning) << "post waited for the running task";
    EXPECT_EQ(wakes.load(), 2) << "the late post woke the loop too";

    // The late task waited for the next drain.
    EXPECT_FALSE(lateTaskRan);
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_TRUE(lateTaskRan);
}

TEST(TaskQueue, TasksPostedBeforeTheLoopStartsRunOnItsFirstDrain) {
    App app(appMetadata());
    std::vector<std::string> ran;
    std::mutex mu;
    auto record = [&](std::string what) {
        return [&ran, &mu, what] {
            std::lock_guard lock(mu);
            ran.push_back(what);
        };
    };
    app.post(record("app"));
    std::thread worker([poster = app.poster(), &record] { poster.post(record("worker")); });
    worker.join();
    app.poster().postLatest(7, record("slot"));

    EXPECT_EQ(app.runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"app", "worker", "slot"}));
}

TEST(TaskQueue, PostLatestKeepsOnePendingTaskPerSlotInTheFirstOnesPlace) {
    TaskQueue q;
    std::vector<std::string> ran;
    auto rec = [&ran](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    q.post(rec("a"));
    q.postLatest(1, rec("x1"));
    q.post(rec("b"));
    q.postLatest(1, rec("x2"));
    q.postLatest(2, rec("y1"));
    q.postLatest(1, rec("x3"));
    q.post(rec("c"));
    EXPECT_EQ(q.pending(), 5u) << "a, slot 1, b, slot 2, c";

    EXPECT_EQ(q.runPending(), 5u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "x3", "b", "y1", "c"}));

    // Once run, the slot is free: the next post queues at the end again,
    // also when a slot's task reposts under its own slot while running.
    ran.clear();
    q.post(rec("d"));
    q.postLatest(1, [&] {
        ran.push_back("x4");
        q.postLatest(1, rec("x5"));
    });
    EXPECT_EQ(q.runPending(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"d", "x4"}));
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(ran.back(), "x5");
}

TEST(TaskQueue, WakerIsCalledOnEveryPostOutsideTheLock) {
    TaskQueue q;
    int wakes = 0;
    std::size_t pendingSeenByWaker = 0;
    // The waker may look at the queue: it runs outside the queue's lock.
    q.setWaker([&] {
        ++wakes;
        pendingSeenByWaker = q.pending();
    });
    q.post([] {});
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(pendingSeenByWaker, 1u);
    q.postLatest(3, [] {});
    q.postLatest(3, [] {});
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(pendingSeenByWaker, 2u);
    q.runPending();
    EXPECT_EQ(wakes, 3) << "draining wakes nobody";
}

TEST(TaskQueue, AfterCloseEveryPostIsDroppedAndReleased) {
    TaskQueue q;
    int wakes = 0;
    q.setWaker([&wakes] { ++wakes; });
    auto token = std::make_shared<int>(0);
    bool ran = false;
    q.post([token, &ran] { ran = true; });  // pending when closed
    q.close();
    q.post([token, &ran] { ran = true; });
    q.postLatest(1, [token, &ran] { ran = true; });

    EXPECT_EQ(q.pending(), 0u);
    EXPECT_EQ(q.runPending(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(wakes, 1) << "only the post before close woke the loop";
    EXPECT_EQ(token.use_count(), 1) << "dropped tasks are not kept";
}

TEST(Poster, OutlivingItsAppIsSafe) {
    auto token = std::make_shared<int>(0);
    Poster kept;
    std::atomic<bool> stop{false};
    std::atomic<long> posts{0};
    std::thread worker;
    {
        App app(appMetadata());
        kept = app.poster();
        // A worker posting all along while the application goes away.
        worker = std::thread([poster = app.poster(), &stop, &posts, token] {
            while (!stop.load()) {
                poster.post([token] {});
                poster.postLatest(1, [token] {});
                ++posts;
            }
        });
        waitUntil([&posts] { return posts.load() >= 100; });
    }
    const long postsAtEnd = posts.load();
    waitUntil([&] { return posts.load() >= postsAtEnd + 100; });
    stop = true;
    worker.join();
    EXPECT_GE(posts.load(), postsAtEnd + 100) << "the worker kept posting after the app went";

    kept.post([token] {});
    Poster().post([token] {});  // a poster on no queue at all
    EXPECT_EQ(token.use_count(), 1) << "posts into a closed queue are released, not kept";
}

}  // namespace
}  // namespace talvik::console
