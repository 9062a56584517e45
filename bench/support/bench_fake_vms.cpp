/*
 * Plays the VMS side of an alarm exchange on loopback, so that benchmarks time the bell's side and
 * hardly any server work. Start opens the listener and hands it to one thread, which runs Serve: a
 * single epoll loop that accepts connections, answers whatever arrives and closes a socket when
 * its peer does. The destructor ends that loop through a shared atomic flag.
 */
#include "bench/support/bench_fake_vms.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "emulators/idm_networks.h"

namespace {

constexpr int kListenBacklog = 4096;
constexpr int kEpollBatch = 256;
constexpr int kServeWaitMs = 50;

} // namespace

bool CInstantIdmVms::Start(bool briefAnswers)
{
    m_bBriefAnswers = briefAnswers;
    m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_hListen < 0 || ::bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_hListen, kListenBacklog) != 0 ||
        ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    // The bind asked for port 0, so the real port is known only after getsockname has overwritten
    // address.
    m_nPort = ntohs(address.sin_port);
    m_hEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_hListen;
    ::epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, m_hListen, &event);
    // Started last: Serve reads the descriptors and m_bBriefAnswers without a lock, so they must
    // be set before the thread exists.
    m_hThread = std::thread(&CInstantIdmVms::Serve, this);
    return true;
}

CInstantIdmVms::~CInstantIdmVms()
{
    // Serve sees the flag after at most one kServeWaitMs wait, 50 ms when idle. The join comes
    // before the closes, so the loop never polls a closed descriptor.
    m_bStop.store(true);
    if (m_hThread.joinable())
        m_hThread.join();
    ::close(m_hEpoll);
    ::close(m_hListen);
}

void CInstantIdmVms::Serve()
{
    // The full answer is exactly kIdmAnswerCapacity bytes: 2 for "OK", the rest blanks.
    const std::string answer = m_bBriefAnswers ? std::string("OK") : "OK" + std::string(kIdmAnswerCapacity - 2, ' ');
    epoll_event events[kEpollBatch];
    while (!m_bStop.load()) {
        const int ready = ::epoll_wait(m_hEpoll, events, kEpollBatch, kServeWaitMs);
        for (int i = 0; i < ready; ++i) {
            const int hSocket = events[i].data.fd;
            if (hSocket == m_hListen) {
                // One event may stand for several pending connections, so accept until the
                // non-blocking listener has none left.
                for (;;) {
                    const int hClient = ::accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (hClient < 0)
                        break;
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.fd = hClient;
                    ::epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, hClient, &event);
                }
                continue;
            }
            char buffer[4096];
            // The epoll set is level-triggered, so one read per event is enough: bytes beyond 4096
            // raise the event again and get an answer of their own.
            const ssize_t received = ::recv(hSocket, buffer, sizeof buffer, 0);
            if (received > 0) {
                ::send(hSocket, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(hSocket); // also leaves the epoll set
            }
        }
    }
}

AlarmRequest BenchIdmRequest(uint16_t port)
{
    AlarmRequest request;
    request.eKind = EAlarmKind::Idm;
    request.strHost = "127.0.0.1";
    request.nPort = port;
    request.strCamera = "1";
    return request;
}
