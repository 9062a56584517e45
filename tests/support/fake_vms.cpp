/*
 * Runs a scripted TCP or TLS peer that records what each client sends and how its connection ends.
 * One thread, Serve, polls the listener and the open sockets, and passes data through ReadPlain or
 * ReadTls to NoteBytes, which stores the chunk and may send the next reply. Each open connection
 * refers to its permanent record by index. Records are shared with the test under a mutex, while
 * the list of open connections is used by the serving thread.
 */
#include "support/fake_vms.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_util.h"
#include "net/tls_context.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

// How often the serving thread looks at its stop flag.
constexpr int kServePollMs = 10;
constexpr size_t kReadChunkBytes = 4096;
// Bound of a TLS handshake or of sending a reply inside TLS on a loaded machine.
constexpr int kTlsStepMs = 5000;

// Runs an SSL step (handshake, write) on a non-blocking socket until it succeeds, fails or the
// bound passes.
template <typename Step>
bool TlsStepWithin(SSL* pSsl, int hSocket, Step step)
{
    // One deadline covers the whole step; the time left is worked out anew before each poll, so
    // repeated wake-ups don't extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTlsStepMs);
    for (;;) {
        const int result = step();
        if (result == 1)
            return true;
        const int error = SSL_get_error(pSsl, result);
        // Only these two errors mean that the step can be repeated once the socket is ready;
        // anything else is final.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 ||
            PollOne(hSocket, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left)) <= 0)
            return false;
    }
}

// Sends everything on a blocking socket, ignoring failures (the client may be gone).
void SendWhole(int hSocket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = ::send(hSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A signal interrupted the call before anything was sent, so the same bytes are tried
        // again.
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return;
        sent += static_cast<size_t>(result);
    }
}

} // namespace

namespace {

void CloseConnection(FakeVmsOpen& connection)
{
    // SSL_free accepts null, so plain connections take this path too. The -1 set below marks the
    // entry for removal by Serve and ends the loop in ReadTls.
    SSL_free(connection.pSsl);
    connection.pSsl = nullptr;
    ::close(connection.hSocket);
    connection.hSocket = -1;
}

} // namespace

std::string FakeVmsConnection::Received() const
{
    std::string all;
    for (const FakeVmsChunk& chunk : vecChunks)
        all += chunk.strBytes;
    return all;
}

CFakeVms::~CFakeVms()
{
    Stop();
}

bool CFakeVms::Start(const FakeVmsAnswers& answers)
{
    return Begin(answers, nullptr);
}

bool CFakeVms::StartTls(std::shared_ptr<CTlsContext> context, const FakeVmsAnswers& answers)
{
    // A null context returns false instead of quietly starting a plain server.
    return context && Begin(answers, std::move(context));
}

bool CFakeVms::Begin(const FakeVmsAnswers& answers, std::shared_ptr<CTlsContext> context)
{
    // The old thread must be joined before the answers and the context it reads are replaced. The
    // records are not cleared, so a restart adds to the earlier ones.
    Stop();
    m_answers = answers;
    m_pTls = std::move(context);
    m_hListen = OpenTestListener(kTestListenBacklog);
    if (m_hListen < 0)
        return false;
    m_nPort = LocalPortOf(m_hListen);
    m_bStop.store(false);
    m_hThread = std::thread(&CFakeVms::Serve, this);
    return true;
}

void CFakeVms::Stop()
{
    // Flag, join, close: the serving thread uses the listener until it has ended. The -1 makes a
    // second Stop harmless.
    m_bStop.store(true);
    if (m_hThread.joinable())
        m_hThread.join();
    if (m_hListen != -1) {
        ::close(m_hListen);
        m_hListen = -1;
    }
}

std::vector<FakeVmsConnection> CFakeVms::Connections() const
{
    std::lock_guard<std::mutex> guard(m_mtxConnections);
    return m_vecConnections;
}

int CFakeVms::ConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_mtxConnections);
    return static_cast<int>(m_vecConnections.size());
}

bool CFakeVms::WaitForClosed(int count, int timeoutMs) const
{
    return WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(m_mtxConnections);
            // At least count connections must have been seen, and every recorded one must be
            // closed, including those beyond count. With count 2 and three records, one still open
            // keeps the wait going.
            if (static_cast<int>(m_vecConnections.size()) < count)
                return false;
            for (const FakeVmsConnection& connection : m_vecConnections) {
                if (!connection.bClosedByClient && !connection.bClosedByFake)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

void CFakeVms::NoteClosed(FakeVmsOpen& connection, bool reset, bool closeNotify)
{
    {
        std::lock_guard<std::mutex> guard(m_mtxConnections);
        // Looked up by index each time, because a reference kept from earlier would dangle once
        // the vector grows.
        FakeVmsConnection& seen = m_vecConnections[connection.nIndex];
        seen.bClosedByClient = true;
        seen.bReset = reset;
        seen.bCloseNotify = closeNotify;
        seen.tpClosed = std::chrono::steady_clock::now();
    }
    CloseConnection(connection);
}

void CFakeVms::NoteBytes(FakeVmsOpen& connection, const char* data, size_t length)
{
    std::string received;
    {
        std::lock_guard<std::mutex> guard(m_mtxConnections);
        m_vecConnections[connection.nIndex].vecChunks.push_back(
            FakeVmsChunk{std::string(data, length), std::chrono::steady_clock::now()});
        // The joined text is built only when an end marker is set, and under the lock because it
        // reads the shared record.
        if (!m_answers.strWholeMessageEnd.empty())
            received = m_vecConnections[connection.nIndex].Received();
    }
    if (connection.nRepliesSent >= m_answers.vecReplies.size())
        return;
    const std::string& end = m_answers.strWholeMessageEnd;
    // With the end marker "\r\n", "ab\r" gets no reply yet, and the "\n" arriving next triggers
    // one. Two messages in a single chunk trigger one reply, as the test looks only at the end of
    // all bytes so far. Without a marker, each chunk takes the next reply.
    if (!end.empty() &&
        (received.size() < end.size() || received.compare(received.size() - end.size(), end.size(), end) != 0))
        return;
    const std::string& reply = m_answers.vecReplies[connection.nRepliesSent];
    if (connection.pSsl == nullptr) {
        SendWhole(connection.hSocket, reply);
    } else {
        // The context allows partial writes: write on until all of it went or a step failed.
        size_t sent = 0;
        while (sent < reply.size()) {
            size_t written = 0;
            if (!TlsStepWithin(connection.pSsl, connection.hSocket, [&] {
                    return SSL_write_ex(connection.pSsl, reply.data() + sent, reply.size() - sent, &written);
                }))
                break;
            sent += written;
        }
        // OpenSSL's error queue belongs to the thread, so an entry left here could distort
        // SSL_get_error for another connection.
        ERR_clear_error();
    }
    // Counted even if sending failed, so a reply is never tried twice.
    ++connection.nRepliesSent;
    if (m_answers.bCloseAfterReplies && connection.nRepliesSent == m_answers.vecReplies.size()) {
        {
            std::lock_guard<std::mutex> guard(m_mtxConnections);
            // Marked before the socket closes, so a client that sees the end finds the flag
            // already set. NoteClosed is not used here, as it would put the close down to the
            // client.
            m_vecConnections[connection.nIndex].bClosedByFake = true;
        }
        if (connection.pSsl != nullptr)
            SSL_shutdown(connection.pSsl);
        CloseConnection(connection);
    }
}

void CFakeVms::Accept()
{
    // TLS sockets are non-blocking because TlsStepWithin does the waiting with poll; plain ones
    // stay blocking, as SendWhole expects.
    const int hAccepted = ::accept4(m_hListen, nullptr, nullptr,
                                    SOCK_CLOEXEC | (m_pTls ? SOCK_NONBLOCK : 0));
    if (hAccepted < 0)
        return;
    // The index 0 is a placeholder until the record has been appended below.
    FakeVmsOpen connection{hAccepted, 0};
    {
        std::lock_guard<std::mutex> guard(m_mtxConnections);
        m_vecConnections.emplace_back();
        m_vecConnections.back().strPeer = PeerAddressOf(hAccepted);
        connection.nIndex = m_vecConnections.size() - 1;
    }
    if (m_pTls) {
        connection.pSsl = SSL_new(m_pTls->Get());
        if (connection.pSsl == nullptr) {
            // The record already exists, so it has to be marked closed, or WaitForClosed would
            // wait for it in vain.
            NoteClosed(connection, false, false);
            return;
        }
        // An end of stream without a close alert must show as one, not as an orderly close.
        SSL_clear_options(connection.pSsl, SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_set_fd(connection.pSsl, hAccepted);
        SSL_set_accept_state(connection.pSsl);
        // The handshake runs on the serving thread, so other connections wait meanwhile, for up to
        // kTlsStepMs.
        if (!TlsStepWithin(connection.pSsl, hAccepted, [&] { return SSL_do_handshake(connection.pSsl); })) {
            ERR_clear_error();
            NoteClosed(connection, false, false);
            return;
        }
    }
    m_vecOpen.push_back(connection);
}

void CFakeVms::ReadPlain(FakeVmsOpen& connection)
{
    char buffer[kReadChunkBytes];
    const ssize_t result = ::recv(connection.hSocket, buffer, sizeof buffer, 0);
    if (result < 0 && errno == EINTR)
        return;
    if (result <= 0) {
        // A result of 0 is an orderly close; of the errors, only ECONNRESET counts as a reset.
        NoteClosed(connection, result < 0 && errno == ECONNRESET, false);
        return;
    }
    NoteBytes(connection, buffer, static_cast<size_t>(result));
}

void CFakeVms::ReadTls(FakeVmsOpen& connection)
{
    // One SSL read returns one record's plaintext at most; take every record that is whole.
    while (connection.hSocket != -1) {
        char buffer[kReadChunkBytes];
        size_t received = 0;
        // Cleared so that an ECONNRESET left over from an earlier call isn't taken for a reset of
        // this connection.
        errno = 0;
        const int result = SSL_read_ex(connection.pSsl, buffer, sizeof buffer, &received);
        if (result == 1) {
            // This may close the connection after the last reply, which is why the loop tests
            // hSocket again. Reading on matters because poll can't see data that OpenSSL has
            // already taken from the socket.
            NoteBytes(connection, buffer, received);
            continue;
        }
        const int error = SSL_get_error(connection.pSsl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        // Worked out before ERR_clear_error, while errno still belongs to the failed read.
        // SSL_ERROR_ZERO_RETURN below means that the client sent its close alert.
        const bool reset = error == SSL_ERROR_SYSCALL && errno == ECONNRESET;
        ERR_clear_error();
        NoteClosed(connection, reset, error == SSL_ERROR_ZERO_RETURN);
    }
}

void CFakeVms::Serve()
{
    while (!m_bStop.load()) {
        std::vector<pollfd> waits;
        waits.push_back(pollfd{m_hListen, POLLIN, 0});
        for (const FakeVmsOpen& connection : m_vecOpen)
            waits.push_back(pollfd{connection.hSocket, POLLIN, 0});
        // The short time-out bounds how long Stop waits for an idle thread.
        if (::poll(waits.data(), waits.size(), kServePollMs) <= 0)
            continue;
        const size_t openBefore = m_vecOpen.size();
        // Slot 0 is the listener, so waits[i] belongs to m_vecOpen[i - 1].
        for (size_t i = 1; i < waits.size() && i - 1 < openBefore; ++i) {
            if (waits[i].revents == 0)
                continue;
            FakeVmsOpen& connection = m_vecOpen[i - 1];
            if (connection.pSsl != nullptr)
                ReadTls(connection);
            else
                ReadPlain(connection);
        }
        // Closed entries are removed after the loop, since erasing inside it would shift the
        // pairing; accepting also waits until here for that reason.
        std::erase_if(m_vecOpen, [](const FakeVmsOpen& connection) { return connection.hSocket == -1; });
        if ((waits[0].revents & POLLIN) != 0)
            Accept();
    }
    // Connections still open at the stop are closed without a note, so their records show neither
    // side as having closed.
    for (FakeVmsOpen& connection : m_vecOpen)
        CloseConnection(connection);
    m_vecOpen.clear();
}
