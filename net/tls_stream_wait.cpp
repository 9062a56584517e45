// The TLS stream's handshake driven by poll until done or out of time.

#include <chrono>
#include <poll.h>

#include "net/socket_util.h"
#include "net/tls_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never gives a negative number, which poll would take as a wait without end. A part of a
// millisecond is dropped, so 0.4 ms left counts as out of time.
int MsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for what the step asked; 1 ready, 0 time-out, -1 failure.
int WaitFor(int hSocket, ETlsStep step, Clock::time_point deadline)
{
    return PollOne(hSocket, step == ETlsStep::WantWrite ? POLLOUT : POLLIN, MsLeft(deadline));
}

} // namespace

bool CTlsStream::HandshakeWithin(int timeoutMs)
{
    // The deadline is fixed once, so the rounds share one budget however often the handshake has
    // to wait. A negative timeoutMs counts as 0, and even then Handshake runs once before the time
    // is looked at.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const ETlsStep step = Handshake();
        if (step == ETlsStep::Done)
            return true;
        if (step != ETlsStep::WantRead && step != ETlsStep::WantWrite)
            return false;
        const int ready = WaitFor(m_hSocket, step, deadline);
        if (ready == 0) {
            SetTimedOut();
            return false;
        }
        if (ready < 0) {
            m_bFatal = true;
            m_eFailure = ETlsFailure::Io;
            m_strFailure = "TLS handshake failed: the socket broke";
            return false;
        }
    }
}
