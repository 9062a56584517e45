#include "support/fake_vms.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_util.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

// How often the serving thread looks at its stop flag.
constexpr int kServePollMs = 10;
constexpr size_t kReadChunkBytes = 4096;

struct OpenConnection {
    int hSocket;
    size_t nIndex;         // into m_connections
    size_t nRepliesSent = 0;
};

// Sends everything on a blocking socket, ignoring failures (the client may be gone).
void SendWhole(int hSocket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = ::send(hSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return;
        sent += static_cast<size_t>(result);
    }
}

} // namespace

std::string FakeVmsConnection::Received() const
{
    std::string all;
    for (const FakeVmsChunk& chunk : chunks)
        all += chunk.strBytes;
    return all;
}

CFakeVms::~CFakeVms()
{
    Stop();
}

bool CFakeVms::Start(const FakeVmsAnswers& answers)
{
    Stop();
    m_answers = answers;
    m_hListen = OpenTestListener(kTestListenBacklog);
    if (m_hListen < 0)
        return false;
    m_nPort = LocalPortOf(m_hListen);
    m_bStop.store(false);
    m_thread = std::thread(&CFakeVms::Serve, this);
    return true;
}

void CFakeVms::Stop()
{
    m_bStop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_hListen != -1) {
        ::close(m_hListen);
        m_hListen = -1;
    }
}

std::vector<FakeVmsConnection> CFakeVms::Connections() const
{
    std::lock_guard<std::mutex> guard(m_connectionsLock);
    return m_connections;
}

int CFakeVms::ConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_connectionsLock);
    return static_cast<int>(m_connections.size());
}

bool CFakeVms::WaitForClosed(int count, int timeoutMs) const
{
    return WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(m_connectionsLock);
            if (static_cast<int>(m_connections.size()) < count)
                return false;
            for (const FakeVmsConnection& connection : m_connections) {
                if (!connection.bClosedByClient && !connection.bClosedByFake)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

void CFakeVms::Serve()
{
    std::vector<OpenConnection> open;
    while (!m_bStop.load()) {
        std::vector<pollfd> waits;
        waits.push_back(pollfd{m_hListen, POLLIN, 0});
        for (const OpenConnection& connection : open)
            waits.push_back(pollfd{connection.hSocket, POLLIN, 0});
        if (::poll(waits.data(), waits.size(), kServePollMs) <= 0)
            continue;

        if ((waits[0].revents & POLLIN) != 0) {
            const int hAccepted = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hAccepted >= 0) {
                std::lock_guard<std::mutex> guard(m_connectionsLock);
                m_connections.emplace_back();
                m_connections.back().strPeer = PeerAddressOf(hAccepted);
                open.push_back(OpenConnection{hAccepted, m_connections.size() - 1});
            }
        }
        for (size_t i = 1; i < waits.size(); ++i) {
            if (waits[i].revents == 0)
                continue;
            OpenConnection& connection = open[i - 1];
            char buffer[kReadChunkBytes];
            const ssize_t result = ::recv(connection.hSocket, buffer, sizeof buffer, 0);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0) {
                const bool reset = result < 0 && errno == ECONNRESET;
                std::lock_guard<std::mutex> guard(m_connectionsLock);
                m_connections[connection.nIndex].bClosedByClient = true;
                m_connections[connection.nIndex].bReset = reset;
                m_connections[connection.nIndex].tpClosed = std::chrono::steady_clock::now();
                ::close(connection.hSocket);
                connection.hSocket = -1;
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(m_connectionsLock);
                m_connections[connection.nIndex].chunks.push_back(
                    FakeVmsChunk{std::string(buffer, static_cast<size_t>(result)),
                                 std::chrono::steady_clock::now()});
            }
            if (connection.nRepliesSent < m_answers.replies.size()) {
                SendWhole(connection.hSocket, m_answers.replies[connection.nRepliesSent]);
                ++connection.nRepliesSent;
                if (m_answers.bCloseAfterReplies &&
                    connection.nRepliesSent == m_answers.replies.size()) {
                    std::lock_guard<std::mutex> guard(m_connectionsLock);
                    m_connections[connection.nIndex].bClosedByFake = true;
                    ::close(connection.hSocket);
                    connection.hSocket = -1;
                }
            }
        }
        std::erase_if(open, [](const OpenConnection& connection) { return connection.hSocket == -1; });
    }
    for (OpenConnection& connection : open)
        ::close(connection.hSocket);
}
