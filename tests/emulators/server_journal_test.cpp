// The bounded journal of what a server saw, and its wake-ups.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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
        uint64_t nAfter;
        std::vector<int> vecCameras;
    } const cases[] = {
        {0, {3, 4, 5}}, // the two oldest were dropped
        {2, {3, 4, 5}},
        {3, {4, 5}},
        {4, {5}},
        {5, {}},
        {9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nAfter);
        std::vector<int> cameras;
        uint64_t previous = c.nAfter;
        for (const ServerEvent& event : journal.EventsAfter(c.nAfter)) {
            cameras.push_back(event.nCamera);
            EXPECT_GT(event.nSeq, previous);
            EXPECT_NE(event.tpWhen, std::chrono::steady_clock::time_point{});
            previous = event.nSeq;
        }
        EXPECT_EQ(cameras, c.vecCameras);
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

TEST(ServerJournal, ForwardingGathersManyJournalsInOneWithItsOwnNumbers)
{
    CServerJournal shared;
    CServerJournal first;
    CServerJournal second;
    first.ForwardTo(&shared);
    second.ForwardTo(&shared);
    ServerEvent fromFirst = Frame(1);
    fromFirst.nServerPort = 33000;
    first.Add(fromFirst);
    ServerEvent fromSecond = Frame(2);
    fromSecond.nServerPort = 33001;
    second.Add(fromSecond);
    first.Add(Frame(3));

    // Each journal keeps its own events and numbers; the shared one numbers all of them in the
    // order they came, with the port and time stamp each server gave.
    EXPECT_EQ(first.LastSeq(), 2u);
    EXPECT_EQ(second.LastSeq(), 1u);
    const std::vector<ServerEvent> all = shared.EventsAfter(0);
    ASSERT_EQ(all.size(), 3u);
    const std::vector<ServerEvent> own = first.EventsAfter(0);
    ASSERT_EQ(own.size(), 2u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].nSeq, i + 1);
        EXPECT_EQ(all[i].nCamera, static_cast<int>(i + 1));
    }
    EXPECT_EQ(all[0].nServerPort, 33000);
    EXPECT_EQ(all[1].nServerPort, 33001);
    EXPECT_EQ(all[0].tpWhen, own[0].tpWhen);

    // A waiter on the shared journal is woken by a Notify of a forwarding one.
    std::atomic<bool> closed{false};
    std::atomic<int> checks{0};
    std::thread notifier([&] {
        while (checks.load() == 0)
            std::this_thread::yield();
        closed = true;
        second.Notify();
    });
    // The wait must end by the wake-up, long before its time-out would end it anyway.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(shared.WaitUntil([&] { ++checks; return closed.load(); }, milliseconds(30000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(20000));
    notifier.join();

    // Forwarding ends when told.
    first.ForwardTo(nullptr);
    first.Add(Frame(4));
    EXPECT_EQ(shared.LastSeq(), 3u);
    EXPECT_EQ(first.LastSeq(), 3u);
}

} // namespace
