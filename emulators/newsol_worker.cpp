/*
 * Keeps one client's outgoing queue and assembles its incoming frames; the socket reads and writes
 * themselves happen elsewhere. Enqueue appends cameras, PeekQueue copies the oldest without
 * removing them, and PopQueue takes them off once written. Received bytes go through Consume,
 * which moves from header to body and, for an oversized frame, on to a skip phase, over as many
 * calls as the bytes need. NoteFrameRead leaves its result in atomics that Info reads.
 */
#include "emulators/newsol_worker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/format.h"
#include "emulators/emulators_limits.h"
#include "net/socket_util.h"

namespace {

} // namespace

CBrannic_NewSol::CWorker::CWorker(int hSocket, int clientId, std::string peer)
    : m_strWorkerName(FormatString("newsol-worker[%d]", hSocket)), m_hSocket(hSocket),
      m_nClientId(clientId), m_strPeer(std::move(peer)), m_tpConnected(std::chrono::system_clock::now())
{
}

CBrannic_NewSol::CWorker::~CWorker()
{
    CloseSocket(m_hSocket);
}

void CBrannic_NewSol::CWorker::CloseConnection()
{
    CloseSocket(m_hSocket);
}

NewSolClientInfo CBrannic_NewSol::CWorker::Info() const
{
    NewSolClientInfo info;
    info.nId = m_nClientId;
    info.strPeer = m_strPeer;
    info.tpConnected = m_tpConnected;
    info.nFramesSent = m_nFramesSent.load();
    info.nFramesReceived = m_nFramesReceived.load();
    const int64_t lastFrame = m_nLastFrame.load();
    info.nLastFrameType = static_cast<int>(lastFrame >> 32);
    info.nLastCamera = static_cast<int32_t>(static_cast<uint32_t>(lastFrame & 0xFFFFFFFF));
    return info;
}

void CBrannic_NewSol::CWorker::Enqueue(int32_t camera)
{
    // The written front is cut off once it is most of the buffer, so a queue that never quite
    // drains still stays within its bound of entries.
    if (m_nQueueHead > 0 && m_nQueueHead * 2 >= m_vecQueue.size()) {
        // With head 3 of 6 entries, three are erased and three move down. The move never shifts
        // more entries than it removes, so appending stays cheap on average.
        m_vecQueue.erase(m_vecQueue.begin(), m_vecQueue.begin() + static_cast<std::ptrdiff_t>(m_nQueueHead));
        m_nQueueHead = 0;
    }
    m_vecQueue.push_back(camera);
}

size_t CBrannic_NewSol::CWorker::PeekQueue(int32_t* cameras, size_t capacity) const
{
    const size_t count = std::min(capacity, QueuedFrames());
    std::copy_n(m_vecQueue.begin() + static_cast<std::ptrdiff_t>(m_nQueueHead), count, cameras);
    return count;
}

void CBrannic_NewSol::CWorker::PopQueue(size_t count)
{
    // Clamped so the head cannot pass the end, which would make the unsigned subtraction in
    // QueuedFrames wrap.
    m_nQueueHead += std::min(count, QueuedFrames());
    if (m_nQueueHead < m_vecQueue.size())
        return;
    m_nQueueHead = 0;
    // A small buffer is kept for the next push; one grown by a burst is swapped away, because
    // clear() would keep its capacity.
    if (m_vecQueue.capacity() > kNewSolKeptQueueCapacity)
        std::vector<int32_t>().swap(m_vecQueue);
    else
        m_vecQueue.clear();
}

void CBrannic_NewSol::CWorker::DropQueue()
{
    std::vector<int32_t>().swap(m_vecQueue);
    m_nQueueHead = 0;
}

// Leaves the bytes in m_frame alone, so Frame() can still be read after Consume has reported a
// whole frame.
void CBrannic_NewSol::CWorker::StartFrame()
{
    m_eReadPhase = EReadPhase::Header;
    m_nReadBytes = 0;
}

void CBrannic_NewSol::CWorker::DropPartialFrame()
{
    StartFrame();
}

// Uses bytes of one phase at most, so the caller must pass the remainder again until all are used.
size_t CBrannic_NewSol::CWorker::Consume(const uint8_t* data, size_t size, Clock::time_point now, bool& whole)
{
    whole = false;
    const auto timeout = std::chrono::milliseconds(kNewSolReceiveTimeoutMs);
    switch (m_eReadPhase) {
    case EReadPhase::Header: {
        // The header's time starts with its first byte: an idle connection waits for ever.
        if (m_nReadBytes == 0)
            m_tpReadDeadline = now + timeout;
        const size_t used = std::min(size, m_frame.vecHeader.size() - m_nReadBytes);
        std::memcpy(m_frame.vecHeader.data() + m_nReadBytes, data, used);
        m_nReadBytes += used;
        if (m_nReadBytes == m_frame.vecHeader.size()) {
            // Body and end marker, kept up to a fixed bound whatever the header announces.
            const size_t announced = size_t{NewSolBodyLength(m_frame.vecHeader.data())} + 1;
            // The end marker makes announced at least 1, so an empty body still waits for a byte.
            // With room for 10 and 14 announced, 10 of the 15 are kept and 5 skipped.
            m_nBodyWanted = std::min(announced, m_frame.vecBody.size());
            m_nSkipLeft = announced - m_nBodyWanted;
            m_eReadPhase = EReadPhase::Body;
            m_nReadBytes = 0;
            // Each phase gets one full timeout from its start; later bytes do not extend it.
            m_tpReadDeadline = now + timeout;
        }
        return used;
    }
    case EReadPhase::Body: {
        const size_t used = std::min(size, m_nBodyWanted - m_nReadBytes);
        std::memcpy(m_frame.vecBody.data() + m_nReadBytes, data, used);
        m_nReadBytes += used;
        if (m_nReadBytes == m_nBodyWanted) {
            m_frame.nBodyBytes = m_nBodyWanted;
            if (m_nSkipLeft == 0) {
                whole = true;
                StartFrame();
            } else {
                // The rest of an oversized frame is read and dropped, so the next frame starts
                // where the client meant it to.
                m_eReadPhase = EReadPhase::Skip;
                m_tpReadDeadline = now + timeout;
            }
        }
        return used;
    }
    case EReadPhase::Skip: {
        const size_t used = std::min(size, m_nSkipLeft);
        m_nSkipLeft -= used;
        if (m_nSkipLeft == 0) {
            whole = true;
            StartFrame();
        }
        return used;
    }
    }
    return size;
}

void CBrannic_NewSol::CWorker::NoteFrameRead(uint8_t type, int32_t camera)
{
    // Type 2 with camera 5 is stored as 0x200000005. Without the unsigned cast, camera -1 would
    // sign-extend over the type bits.
    m_nLastFrame.store((static_cast<int64_t>(type) << 32) | static_cast<uint32_t>(camera));
    ++m_nFramesReceived;
}
