// The TLS stream's waiting functions: the steps driven by poll until done or out of time.

#include <chrono>
#include <poll.h>

#include "net/socket_util.h"
#include "net/tls_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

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

int CTlsStream::SendAll(const void* data, int length, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        size_t written = 0;
        const ETlsStep step = Write(bytes + sent, static_cast<size_t>(length - sent), written);
        if (step == ETlsStep::Done) {
            sent += static_cast<int>(written);
            continue;
        }
        if (step != ETlsStep::WantRead && step != ETlsStep::WantWrite)
            return -1;
        const int ready = WaitFor(m_hSocket, step, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return sent;
    }
    return sent;
}

int CTlsStream::ReceiveSome(void* buffer, int capacity, int waitMs)
{
    if (capacity <= 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        size_t received = 0;
        const ETlsStep step = Read(buffer, static_cast<size_t>(capacity), received);
        if (step == ETlsStep::Done)
            return static_cast<int>(received);
        if (step != ETlsStep::WantRead && step != ETlsStep::WantWrite)
            return -1;
        // A record may arrive in pieces: keep reading until one is whole or the wait ends.
        const int ready = WaitFor(m_hSocket, step, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
    }
}
