/*
 * Gathers one fixed-size frame from each of many sockets on the calling thread. The caller repeats
 * Step, which polls the unfinished clients once, reads what is there and reports each client
 * through onDone when its frame is full or its connection ends.
 */
#include "bench/support/bench_frames.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

CFrameCollector::CFrameCollector(size_t clientCount, size_t frameBytes)
    : m_nFrameBytes(frameBytes), m_vecReceived(clientCount, 0), m_vecBuffers(clientCount * frameBytes)
{
}

// clients must keep the same order in every call, as its index selects the count and the buffer
// slice.
void CFrameCollector::Step(const std::vector<CSocketHandle>& clients, int waitMs, const DoneHandler& onDone)
{
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < m_vecReceived.size(); ++i) {
        if (m_vecReceived[i] < m_nFrameBytes) {
            fds.push_back({clients[i].Get(), POLLIN, 0});
            which.push_back(i);
        }
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), waitMs) <= 0)
        return;
    for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0)
            continue;
        const size_t i = which[k];
        uint8_t* frame = m_vecBuffers.data() + i * m_nFrameBytes;
        // Asking only for the missing bytes keeps a read inside this client's slice.
        const ssize_t count = ::recv(fds[k].fd, frame + m_vecReceived[i], m_nFrameBytes - m_vecReceived[i], MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        const bool closed = count <= 0;
        // A closed or failed client counts as full, so it is reported once and not polled again.
        m_vecReceived[i] = closed ? m_nFrameBytes : m_vecReceived[i] + static_cast<size_t>(count);
        if (m_vecReceived[i] == m_nFrameBytes) {
            ++m_nDone;
            onDone(i, frame, closed);
        }
    }
}
