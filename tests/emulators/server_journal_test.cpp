// The bounded journal of what a server saw, and its wake-ups.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "emulators/server_journal.h"

namespace {

using std::chrono::milliseconds;

ServerEvent Frame(int camera)
{
    ServerEvent event;
    event.eKind = EServerEventKind::FrameReceived;
    event.nFrameType = 0xE9;
    event.nCamera = camera;
    return event;
}

TEST(ServerJournal, NumbersEventsAndDropsTheOldestBeyondItsCapacity)
{
    CServerJournal journal(3);
    EXPECT_EQ(journal.LastSeq(), 0u);
    EXPECT_TRUE(journal.EventsAfter(0).empty());
    for (int camera = 1; camera <= 5; ++camera)
        journal.Add(Frame(camera));
    EXPECT_EQ(journal.LastSeq(), 5u);

    struct Case {
        uint64_t after;
        std::vector<int> cameras;
    } const cases[] = {
        {0, {3, 4, 5}}, // the two oldest were dropped
        {2, {3, 4, 5}},
        {3, {4, 5}},
        {4, {5}},
        {5, {}},
        {9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        std::vector<int> cameras;
        uint64_t previous = c.after;
        for (const ServerEvent& event : journal.EventsAfter(c.after)) {
            cameras.push_back(event.nCamera);
            EXPECT_GT(event.nSeq, previous);
            EXPECT_NE(event.tWhen, std::chrono::steady_clock::time_point{});
            previous = event.nSeq;
        }
        EXPECT_EQ(cameras, c.cameras);
    }
}

TEST(ServerJournal, WaitEndsWhenAnAddFromAnotherThreadMakesTheConditionTrue)
{
    CServerJournal journal;
    std::atomic<bool> conditionRan{false};
    auto seesCamera = [&](int camera) {
        return [&journal, &conditionRan, camera] {
            conditionRan = true;
            for (const ServerEvent& event : journal.EventsAfter(0))
                if (event.nCamera == camera)
                    return true;
            return false;
        };
    };
    // Already true: returns at once.
    journal.Add(Frame(1));
    EXPECT_TRUE(journal.WaitUntil(seesCamera(1), milliseconds(0)));

    conditionRan = false;
    std::thread adder([&] {
        // Added only once the waiter has checked and found nothing, so the wake-up is what ends
        // the wait, not the first check.
        while (!conditionRan.load())
            std::this_thread::yield();
        journal.Add(Frame(2));
        journal.Add(Frame(7));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(journal.WaitUntil(seesCamera(7), milliseconds(30000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(10000));
    adder.join();
}

TEST(ServerJournal, NotifyMakesTheConditionBeCheckedAgainAndTimeOutIsFalse)
{
    CServerJournal journal;
    std::atomic<bool> outsideFlag{false};
    std::atomic<int> checks{0};
    std::thread notifier([&] {
        while (checks.load() == 0)
            std::this_thread::yield();
        outsideFlag = true;
        journal.Notify();
    });
    EXPECT_TRUE(journal.WaitUntil([&] { ++checks; return outsideFlag.load(); }, milliseconds(30000)));
    notifier.join();
    EXPECT_FALSE(journal.WaitUntil([] { return false; }, milliseconds(20)));
}

} // namespace
