// The wake-up descriptor and the wait on a socket or a wake-up. Every wait here has a zero
// time-out: the descriptors' state is known before each poll.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_util.h"
#include "net/wake_event.h"

namespace {

bool IsReadable(int hDescriptor)
{
    return PollOne(hDescriptor, POLLIN, 0) == 1;
}

TEST(WakeEvent, SignalMakesItReadableAndOneClearTakesAnyNumberOfSignals)
{
    CWakeEvent wake;
    ASSERT_NE(wake.Get(), -1);
    EXPECT_FALSE(IsReadable(wake.Get()));
    wake.Clear(); // nothing signalled: must not block
    EXPECT_FALSE(IsReadable(wake.Get()));

    wake.Signal();
    EXPECT_TRUE(IsReadable(wake.Get()));
    // A woken thread that clears once must not wake again for signals it has already seen.
    wake.Signal();
    wake.Signal();
    wake.Clear();
    EXPECT_FALSE(IsReadable(wake.Get()));

    wake.Signal();
    EXPECT_TRUE(IsReadable(wake.Get()));
}

TEST(WakeEvent, MovedFromOwnerHasNoDescriptorAndStaysHarmless)
{
    CWakeEvent first;
    const int hEvent = first.Get();
    CWakeEvent second(std::move(first));
    EXPECT_EQ(second.Get(), hEvent);
    EXPECT_EQ(first.Get(), -1);
    first.Signal();
    first.Clear();
    second.Signal();
    EXPECT_TRUE(IsReadable(second.Get()));
}

TEST(PollOneOrWake, TellsTheSocketFromTheWakeUp)
{
    struct SCase {
        const char* pName;
        bool bDataWaiting;
        bool bSignalled;
        int nExpected;
    };
    const SCase cases[] = {
        {"neither", false, false, 0},
        {"wake-up only", false, true, kPollWoken},
        // Data must never be hidden behind a wake-up: the caller reads it, then sees the event.
        {"data only", true, false, 1},
        {"data and wake-up", true, true, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        int pair[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        CSocketHandle reader(pair[0]), writer(pair[1]);
        CWakeEvent wake;
        if (c.bDataWaiting) {
            ASSERT_EQ(::write(writer.Get(), "x", 1), 1);
        }
        if (c.bSignalled)
            wake.Signal();
        EXPECT_EQ(PollOneOrWake(reader.Get(), POLLIN, wake.Get(), 0), c.nExpected);
        // Without a wake descriptor the wait is the plain one on the socket.
        EXPECT_EQ(PollOneOrWake(reader.Get(), POLLIN, -1, 0), c.bDataWaiting ? 1 : 0);
        // The wait leaves the wake-up for the caller to clear.
        EXPECT_EQ(IsReadable(wake.Get()), c.bSignalled);
    }
}

TEST(PollOneOrWake, ClosedOrMissingSocketIsAFailure)
{
    CWakeEvent wake;
    wake.Signal();
    EXPECT_EQ(PollOneOrWake(-1, POLLIN, wake.Get(), 0), -1);
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    const int hClosed = pair[0];
    ::close(hClosed);
    EXPECT_EQ(PollOneOrWake(hClosed, POLLIN, wake.Get(), 0), -1);
}

} // namespace
