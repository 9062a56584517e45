#include "capture/capture_session.h"

#include <algorithm>
#include <map>
#include <random>

#include "capture/pcapng_writer.h"
#include "capture/tcp_frame.h"
#include "config/format.h"
#include "net/net_tap.h"
#include "net/tls_key_log.h"

namespace {

// One connection as its flow is drawn: both ends and the next sequence number of each side.
struct CaptureFlow {
    TapEndpoint local;
    TapEndpoint peer;
    uint32_t nLocalSeq = 0;
    uint32_t nPeerSeq = 0;
    bool bLocalEnded = false; // this side sent its FIN
    bool bPeerEnded = false;  // the peer sent its FIN
    bool bReset = false;      // either side reset: nothing more flows
    // Packets not yet written. What a side reads is held until this side writes (or the flow
    // ends, or a flush): a TLS library logs the secrets of a handshake it read only before it
    // answers, and a reader of the file needs them before the first packet they decrypt.
    std::string strHeld;
};

// Read bytes a flow holds back at most before they are written anyway.
constexpr size_t kMaxHeldBytes = 256 * 1024;

uint64_t NowMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

// The tap behind a session: turns the socket events into frames in the writer. One lock guards
// the flows and the writer; a frame is built and written in one go under it, so the file keeps
// the order in which the events were seen.
class CCaptureTap : public CNetTap {
public:
    CCaptureTap(const CaptureSettings& settings, CCaptureSession::LogFn fnLog)
        : m_settings(settings), m_fnLog(std::move(fnLog)), m_random(std::random_device{}())
    {
    }

    bool Open(std::string& error)
    {
        std::lock_guard<std::mutex> guard(m_mtxState);
        return m_writer.Open(m_settings.strPath, std::string("kestrune ") + KESTRUNE_VERSION,
                             m_settings.strCommand, m_settings.nLimitBytes, error);
    }

    void OnOpened(int hSocket, const TapEndpoint& local, const TapEndpoint& peer,
                  bool outgoing) override
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        if (m_bStopped)
            return;
        CaptureFlow flow;
        flow.local = local;
        flow.peer = peer;
        flow.nLocalSeq = static_cast<uint32_t>(m_random());
        flow.nPeerSeq = static_cast<uint32_t>(m_random());
        const auto previous = m_mapFlows.find(hSocket);
        if (previous != m_mapFlows.end())
            Commit(previous->second);
        CaptureFlow& stored = m_mapFlows[hSocket] = flow;
        // The handshake as it went: the side that connected sends the SYN.
        const bool client = outgoing;
        Emit(hSocket, stored, client, kTcpSyn, nullptr, 0);
        Emit(hSocket, stored, !client, kTcpSyn | kTcpAck, nullptr, 0);
        Emit(hSocket, stored, client, kTcpAck, nullptr, 0);
        Finish(guard);
    }

    void OnBytes(int hSocket, bool sent, const void* data, size_t length) override
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        const auto found = m_mapFlows.find(hSocket);
        if (m_bStopped || found == m_mapFlows.end())
            return;
        // Written packets go out at once; read ones wait for this side's next write.
        if (sent || found->second.strHeld.size() >= kMaxHeldBytes)
            Commit(found->second);
        const char* bytes = static_cast<const char*>(data);
        for (size_t done = 0; done < length && !m_bStopped;) {
            const size_t piece = std::min(length - done, kMaxTcpFramePayload);
            Emit(hSocket, found->second, sent, kTcpPsh | kTcpAck, bytes + done, piece);
            done += piece;
        }
        Finish(guard);
    }

    void OnPeerClosed(int hSocket, bool reset) override
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        const auto found = m_mapFlows.find(hSocket);
        if (m_bStopped || found == m_mapFlows.end())
            return;
        End(hSocket, found->second, false, reset);
        Finish(guard);
    }

    void OnClosing(int hSocket, bool reset) override
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        m_mapComments.erase(hSocket);
        const auto found = m_mapFlows.find(hSocket);
        if (found == m_mapFlows.end())
            return;
        if (!m_bStopped) {
            Commit(found->second);
            End(hSocket, found->second, true, reset);
            Commit(found->second);
        }
        m_mapFlows.erase(found);
        Finish(guard);
    }

    void OnComment(int hSocket, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_mtxState);
        if (m_bStopped)
            return;
        std::string& comment = m_mapComments[hSocket];
        comment += comment.empty() ? text : "; " + text;
    }

    void AddTlsSecrets(const std::string& lines)
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        if (m_bStopped)
            return;
        if (!m_writer.WriteTlsSecrets(lines))
            StopRecording();
        Finish(guard);
    }

    bool Flush()
    {
        std::unique_lock<std::mutex> guard(m_mtxState);
        if (m_bStopped)
            return false;
        CommitAll();
        if (!m_bStopped && !m_writer.Flush())
            StopRecording();
        Finish(guard);
        return true;
    }

    void Close()
    {
        std::lock_guard<std::mutex> guard(m_mtxState);
        if (!m_bStopped)
            CommitAll();
        m_writer.Close();
        m_bStopped = true;
        m_mapFlows.clear();
        m_mapComments.clear();
    }

private:
    // One frame of the flow, from this side (fromLocal) or the peer; SYN and FIN take a
    // sequence number as TCP counts them.
    void Emit(int hSocket, CaptureFlow& flow, bool fromLocal, uint8_t flags, const void* data,
              size_t length)
    {
        TcpSegment segment;
        const TapEndpoint& source = fromLocal ? flow.local : flow.peer;
        const TapEndpoint& target = fromLocal ? flow.peer : flow.local;
        uint32_t& seq = fromLocal ? flow.nLocalSeq : flow.nPeerSeq;
        segment.nSourceAddress = source.nAddress;
        segment.nSourcePort = source.nPort;
        segment.nTargetAddress = target.nAddress;
        segment.nTargetPort = target.nPort;
        segment.nSeq = seq;
        // The SYN's answer acknowledges the SYN, which has already moved the other's number.
        segment.nAck = fromLocal ? flow.nPeerSeq : flow.nLocalSeq;
        segment.nFlags = flags;
        segment.nIpId = m_nIpId++;
        m_strFrame.clear();
        AppendTcpFrame(segment, data, length, m_strFrame);
        seq += static_cast<uint32_t>(length) + ((flags & (kTcpSyn | kTcpFin)) != 0 ? 1 : 0);

        std::string comment;
        const auto pending = m_mapComments.find(hSocket);
        if (pending != m_mapComments.end()) {
            comment = std::move(pending->second);
            m_mapComments.erase(pending);
        }
        CPcapngWriter::AppendPacketBlock(NowMicroseconds(), m_strFrame.data(), m_strFrame.size(),
                                         comment, flow.strHeld);
    }

    // Writes the flow's held packets.
    void Commit(CaptureFlow& flow)
    {
        if (flow.strHeld.empty() || m_bStopped)
            return;
        if (!m_writer.WriteBlocks(flow.strHeld))
            StopRecording();
        flow.strHeld.clear();
    }

    void CommitAll()
    {
        for (auto& [hSocket, flow] : m_mapFlows)
            Commit(flow);
    }

    // The end of one side: its FIN and the other's acknowledgement, or a reset.
    void End(int hSocket, CaptureFlow& flow, bool fromLocal, bool reset)
    {
        if (flow.bReset)
            return;
        if (reset) {
            Emit(hSocket, flow, fromLocal, kTcpRst | kTcpAck, nullptr, 0);
            flow.bReset = true;
            return;
        }
        bool& ended = fromLocal ? flow.bLocalEnded : flow.bPeerEnded;
        if (ended)
            return;
        ended = true;
        Emit(hSocket, flow, fromLocal, kTcpFin | kTcpAck, nullptr, 0);
        Emit(hSocket, flow, !fromLocal, kTcpAck, nullptr, 0);
    }

    void StopRecording()
    {
        if (m_bStopped)
            return;
        // The flows stay until their sockets close (callers may hold one of them); nothing more
        // is written.
        m_bStopped = true;
        if (m_writer.Stopped() == ECaptureStop::Limit)
            m_strStopLine = FormatString("Capture stopped at its limit of %llu bytes: %s",
                                         static_cast<unsigned long long>(m_settings.nLimitBytes),
                                         m_settings.strPath.c_str());
        else
            m_strStopLine = FormatString("Capture stopped: writing %s failed (%s)",
                                         m_settings.strPath.c_str(), m_writer.StopError().c_str());
    }

    // Releases the lock and, once, tells why the capture stopped.
    void Finish(std::unique_lock<std::mutex>& guard)
    {
        std::string line;
        line.swap(m_strStopLine);
        guard.unlock();
        if (!line.empty() && m_fnLog)
            m_fnLog(line);
    }

    const CaptureSettings m_settings;
    const CCaptureSession::LogFn m_fnLog;
    std::mutex m_mtxState; // guards everything below
    CPcapngWriter m_writer;
    std::map<int, CaptureFlow> m_mapFlows;
    std::map<int, std::string> m_mapComments;
    std::mt19937 m_random;
    std::string m_strFrame;
    std::string m_strStopLine;
    uint16_t m_nIpId = 1;
    bool m_bStopped = false;
};

CCaptureSession::~CCaptureSession()
{
    Stop();
}

bool CCaptureSession::Start(const CaptureSettings& settings, LogFn fnLog, std::string& error)
{
    Stop();
    auto pTap = std::make_shared<CCaptureTap>(settings, std::move(fnLog));
    if (!pTap->Open(error))
        return false;
    m_pTap = pTap;
    InstallNetTap(pTap);
    // The TLS secrets go into the file too, so a reader decrypts without a key file.
    SetTlsKeyLogSink([pTap](const std::string& line) { pTap->AddTlsSecrets(line); });
    {
        std::lock_guard<std::mutex> guard(m_mtxFlusher);
        m_bStopFlusher = false;
    }
    m_hFlusher = std::thread(&CCaptureSession::FlushEverySecond, this);
    return true;
}

void CCaptureSession::Stop()
{
    if (m_pTap == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mtxFlusher);
        m_bStopFlusher = true;
    }
    m_cvFlusher.notify_all();
    if (m_hFlusher.joinable())
        m_hFlusher.join();
    SetTlsKeyLogSink(nullptr);
    InstallNetTap(nullptr);
    m_pTap->Close();
    m_pTap.reset();
}

void CCaptureSession::AddTlsSecrets(const std::string& keyLogLines)
{
    if (m_pTap != nullptr)
        m_pTap->AddTlsSecrets(keyLogLines);
}

bool CCaptureSession::Flush()
{
    return m_pTap != nullptr && m_pTap->Flush();
}

void CCaptureSession::FlushEverySecond()
{
    // A quiet run still has its last packets in the file within a second, ready for a reader
    // or a kill.
    std::unique_lock<std::mutex> guard(m_mtxFlusher);
    while (!m_cvFlusher.wait_for(guard, kPcapngFlushInterval, [this] { return m_bStopFlusher; })) {
        guard.unlock();
        m_pTap->Flush();
        guard.lock();
    }
}
