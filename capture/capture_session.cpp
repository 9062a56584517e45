#include "capture/capture_session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "capture/capture_limits.h"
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

uint64_t NowMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

// The tap behind a session: turns the socket events into frames. Flows live in shards, each
// under its own lock, so threads on different sockets rarely wait for each other. A flow's
// packets, once committed, are appended to its shard's gathered blocks under the lock already
// held; a writer thread of the capture's own takes what every shard gathered a few milliseconds
// later and writes it with one system call. No lock is shared by all the connections' threads
// (one preempted while holding it would stall them all on a busy machine), and no connection's
// thread waits for the disk unless the writer falls kMaxCaptureGatheredBytes behind. Lock order: shard,
// then the writer's; the writer takes a shard's lock only to take its blocks.
class CCaptureTap : public CNetTap {
public:
    CCaptureTap(const CaptureSettings& settings, CCaptureSession::LogFn fnLog)
        : m_settings(settings), m_fnLog(std::move(fnLog))
    {
        std::random_device seed;
        for (Shard& shard : m_vecShards)
            shard.random.seed(seed());
    }

    ~CCaptureTap() override
    {
        if (m_hWriter.joinable())
            Close();
    }

    bool Open(std::string& error)
    {
        if (!m_hPcapngFile.Open(m_settings.strPath, std::string("kestrune ") + KESTRUNE_VERSION,
                                m_settings.strCommand, m_settings.nLimitBytes, error))
            return false;
        m_nAccepted.store(m_hPcapngFile.Size());
        m_hWriter = std::thread(&CCaptureTap::WriteAsGathered, this);
        return true;
    }

    void OnOpened(int hSocket, const TapEndpoint& local, const TapEndpoint& peer,
                  bool outgoing) override
    {
        WaitForRoom();
        Shard& shard = ShardOf(hSocket);
        std::lock_guard<std::mutex> guard(shard.mtxShard);
        if (m_bStopped.load(std::memory_order_relaxed))
            return;
        const auto previous = shard.mapFlows.find(hSocket);
        if (previous != shard.mapFlows.end())
            Commit(shard, previous->second);
        CaptureFlow& flow = shard.mapFlows[hSocket] = CaptureFlow();
        flow.local = local;
        flow.peer = peer;
        flow.nLocalSeq = static_cast<uint32_t>(shard.random());
        flow.nPeerSeq = static_cast<uint32_t>(shard.random());
        flow.strHeld.reserve(kCaptureHeldReserveBytes);
        // The handshake as it went: the side that connected sends the SYN.
        const bool client = outgoing;
        Emit(shard, hSocket, flow, client, kTcpSyn, nullptr, 0);
        Emit(shard, hSocket, flow, !client, kTcpSyn | kTcpAck, nullptr, 0);
        Emit(shard, hSocket, flow, client, kTcpAck, nullptr, 0);
    }

    void OnBytes(int hSocket, bool sent, const void* data, size_t length) override
    {
        WaitForRoom();
        Shard& shard = ShardOf(hSocket);
        std::lock_guard<std::mutex> guard(shard.mtxShard);
        const auto found = shard.mapFlows.find(hSocket);
        if (m_bStopped.load(std::memory_order_relaxed) || found == shard.mapFlows.end())
            return;
        // Written packets go out at once; read ones wait for this side's next write.
        if (sent || found->second.strHeld.size() >= kMaxCaptureHeldBytes)
            Commit(shard, found->second);
        const char* bytes = static_cast<const char*>(data);
        for (size_t done = 0; done < length;) {
            const size_t piece = std::min(length - done, kMaxTcpFramePayload);
            Emit(shard, hSocket, found->second, sent, kTcpPsh | kTcpAck, bytes + done, piece);
            done += piece;
        }
    }

    void OnPeerClosed(int hSocket, bool reset) override
    {
        Shard& shard = ShardOf(hSocket);
        std::lock_guard<std::mutex> guard(shard.mtxShard);
        const auto found = shard.mapFlows.find(hSocket);
        if (m_bStopped.load(std::memory_order_relaxed) || found == shard.mapFlows.end())
            return;
        End(shard, hSocket, found->second, false, reset);
    }

    void OnClosing(int hSocket, bool reset) override
    {
        Shard& shard = ShardOf(hSocket);
        std::lock_guard<std::mutex> guard(shard.mtxShard);
        const auto found = shard.mapFlows.find(hSocket);
        if (found != shard.mapFlows.end()) {
            // A comment still pending goes on the closing packet ("FAULT reset ...").
            if (!m_bStopped.load(std::memory_order_relaxed)) {
                End(shard, hSocket, found->second, true, reset);
                Commit(shard, found->second);
            }
            shard.mapFlows.erase(found);
        }
        // Nothing pending may pass to the next connection that gets this socket number.
        shard.mapComments.erase(hSocket);
    }

    void OnComment(int hSocket, const std::string& text) override
    {
        Shard& shard = ShardOf(hSocket);
        std::lock_guard<std::mutex> guard(shard.mtxShard);
        if (m_bStopped.load(std::memory_order_relaxed))
            return;
        std::string& comment = shard.mapComments[hSocket];
        comment += comment.empty() ? text : "; " + text;
    }

    void AddTlsSecrets(const std::string& lines)
    {
        std::string block;
        CPcapngWriter::AppendTlsSecretsBlock(lines, block);
        std::lock_guard<std::mutex> guard(m_mtxSecrets);
        if (m_bStopped.load(std::memory_order_relaxed) || !Accept(block.size()))
            return;
        m_strSecrets += block;
        Gathered(block.size());
    }

    bool Flush()
    {
        if (m_bStopped.load(std::memory_order_relaxed))
            return false;
        CommitAll();
        // Everything committed so far is on disk before this returns: the writer's next round
        // takes the shards after it has seen this request.
        std::unique_lock<std::mutex> guard(m_mtxWriter);
        const uint64_t request = ++m_nFlushRequests;
        m_cvWriter.notify_one();
        m_cvWritten.wait(guard, [&] { return m_nFlushesDone >= request || m_bWriterDone; });
        return true;
    }

    void Close()
    {
        if (!m_bStopped.load(std::memory_order_relaxed))
            CommitAll();
        {
            std::lock_guard<std::mutex> guard(m_mtxWriter);
            m_bWriterStop = true;
        }
        m_cvWriter.notify_one();
        if (m_hWriter.joinable())
            m_hWriter.join();
        for (Shard& shard : m_vecShards) {
            std::lock_guard<std::mutex> guard(shard.mtxShard);
            shard.mapFlows.clear();
            shard.mapComments.clear();
            std::string().swap(shard.strFrame);
            std::string().swap(shard.strGathered);
        }
        m_hPcapngFile.Close();
        m_bStopped.store(true, std::memory_order_relaxed);
    }

private:
    // Sockets are spread over the shards by number; each shard's lock guards its members.
    static constexpr size_t kShards = 16;
    struct Shard {
        std::mutex mtxShard;
        std::map<int, CaptureFlow> mapFlows;
        std::map<int, std::string> mapComments; // for each socket's next packet
        std::mt19937 random;                    // initial sequence numbers
        std::string strFrame;                   // the frame being built
        std::string strGathered;                // committed blocks the writer has not taken
    };

    Shard& ShardOf(int hSocket) { return m_vecShards[static_cast<unsigned>(hSocket) % kShards]; }

    // One frame of the flow, from this side (fromLocal) or the peer, added to its held packets;
    // SYN and FIN take a sequence number as TCP counts them. Under the shard's lock.
    void Emit(Shard& shard, int hSocket, CaptureFlow& flow, bool fromLocal, uint8_t flags,
              const void* data, size_t length)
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
        segment.nIpId = m_nIpId.fetch_add(1, std::memory_order_relaxed);
        shard.strFrame.clear();
        AppendTcpFrame(segment, data, length, shard.strFrame);
        seq += static_cast<uint32_t>(length) + ((flags & (kTcpSyn | kTcpFin)) != 0 ? 1 : 0);

        std::string comment;
        const auto pending = shard.mapComments.find(hSocket);
        if (pending != shard.mapComments.end()) {
            comment = std::move(pending->second);
            shard.mapComments.erase(pending);
        }
        CPcapngWriter::AppendPacketBlock(NowMicroseconds(), shard.strFrame.data(),
                                         shard.strFrame.size(), comment, flow.strHeld);
    }

    // Hands the flow's held packets to the writer, unless that would pass the limit, which ends
    // recording here (the file keeps everything committed before). Under the flow's shard lock.
    void Commit(Shard& shard, CaptureFlow& flow)
    {
        if (flow.strHeld.empty())
            return;
        if (!m_bStopped.load(std::memory_order_relaxed) && Accept(flow.strHeld.size())) {
            shard.strGathered += flow.strHeld;
            Gathered(flow.strHeld.size());
        }
        flow.strHeld.clear();
    }

    // Counts size more bytes into the file; false (and recording stopped) when they would pass
    // its limit.
    bool Accept(size_t size)
    {
        uint64_t accepted = m_nAccepted.load(std::memory_order_relaxed);
        do {
            if (accepted + size > m_settings.nLimitBytes) {
                StopRecording(ECaptureStop::Limit, std::string());
                return false;
            }
        } while (!m_nAccepted.compare_exchange_weak(accepted, accepted + size, std::memory_order_relaxed));
        return true;
    }

    // Tells the writer that size more bytes wait: the first after its last round wakes it, and so
    // does a full batch while it lets a round gather.
    void Gathered(size_t size)
    {
        const size_t before = m_nGathered.fetch_add(size, std::memory_order_relaxed);
        const bool first = !m_bPending.exchange(true, std::memory_order_relaxed);
        if (first || (before < kPcapngBufferBytes && before + size >= kPcapngBufferBytes)) {
            std::lock_guard<std::mutex> guard(m_mtxWriter);
            m_cvWriter.notify_one();
        }
    }

    // A connection's thread waits here, outside every shard lock, while the writer is far behind
    // (a disk slower than the packets): memory stays bounded and nothing is dropped.
    void WaitForRoom()
    {
        if (m_nGathered.load(std::memory_order_relaxed) < kMaxCaptureGatheredBytes)
            return;
        std::unique_lock<std::mutex> guard(m_mtxWriter);
        m_cvWritten.wait(guard, [&] {
            return m_nGathered.load(std::memory_order_relaxed) < kMaxCaptureGatheredBytes || m_bWriterDone ||
                   m_bStopped.load(std::memory_order_relaxed);
        });
    }

    // The writer thread: every round takes what the shards gathered and writes it at once, until
    // the tap closes.
    void WriteAsGathered()
    {
        std::string batch;
        std::string secrets;
        for (;;) {
            uint64_t requests = 0;
            bool stop = false;
            {
                std::unique_lock<std::mutex> guard(m_mtxWriter);
                const auto asked = [&] {
                    return m_bPending.load(std::memory_order_relaxed) || m_bWriterStop ||
                           m_nFlushRequests > m_nFlushesDone;
                };
                m_cvWriter.wait(guard, asked);
                // The first packets after a quiet spell wait briefly for company.
                if (!m_bWriterStop && m_nFlushRequests == m_nFlushesDone)
                    m_cvWriter.wait_for(guard, kCaptureWriterGatherTime, [&] {
                        return m_nGathered.load(std::memory_order_relaxed) >= kPcapngBufferBytes || m_bWriterStop ||
                               m_nFlushRequests > m_nFlushesDone;
                    });
                requests = m_nFlushRequests;
                stop = m_bWriterStop;
                m_bPending.store(false, std::memory_order_relaxed);
            }
            // The shards first, then the secrets, which go first into the file: a secret logged
            // before a packet was committed is then always written before that packet.
            for (Shard& shard : m_vecShards) {
                std::lock_guard<std::mutex> guard(shard.mtxShard);
                batch += shard.strGathered;
                shard.strGathered.clear();
                if (shard.strGathered.capacity() > kPcapngBufferBytes)
                    std::string().swap(shard.strGathered); // what a stalled writer let grow is not kept

            }
            {
                std::lock_guard<std::mutex> guard(m_mtxSecrets);
                secrets.swap(m_strSecrets);
            }
            const size_t taken = batch.size() + secrets.size();
            m_nGathered.fetch_sub(taken, std::memory_order_relaxed);
            bool written = true;
            if (taken > 0 && !m_bWriterDone) {
                written = m_hPcapngFile.WriteBlocks(secrets.empty() ? batch : secrets + batch);
                if (!written)
                    StopRecording(m_hPcapngFile.Stopped(), m_hPcapngFile.StopError());
            }
            batch.clear();
            secrets.clear();
            if (batch.capacity() > 4 * kPcapngBufferBytes)
                std::string().swap(batch); // a burst's buffer is not kept
            {
                std::lock_guard<std::mutex> guard(m_mtxWriter);
                m_nFlushesDone = requests;
                m_bWriterDone = m_bWriterDone || !written || stop;
            }
            m_cvWritten.notify_all();
            if (m_bWriterDone)
                return;
        }
    }

    void CommitAll()
    {
        for (Shard& shard : m_vecShards) {
            std::lock_guard<std::mutex> guard(shard.mtxShard);
            for (auto& [hSocket, flow] : shard.mapFlows)
                Commit(shard, flow);
        }
    }

    // The end of one side: its FIN and the other's acknowledgement, or a reset.
    void End(Shard& shard, int hSocket, CaptureFlow& flow, bool fromLocal, bool reset)
    {
        if (flow.bReset)
            return;
        if (reset) {
            Emit(shard, hSocket, flow, fromLocal, kTcpRst | kTcpAck, nullptr, 0);
            flow.bReset = true;
            return;
        }
        bool& ended = fromLocal ? flow.bLocalEnded : flow.bPeerEnded;
        if (ended)
            return;
        ended = true;
        Emit(shard, hSocket, flow, fromLocal, kTcpFin | kTcpAck, nullptr, 0);
        Emit(shard, hSocket, flow, !fromLocal, kTcpAck, nullptr, 0);
    }

    // Ends recording and, once, tells why. The flows stay until their sockets close (callers may
    // hold one of them); nothing more is gathered, what was is still written. Called under a
    // shard's lock or the secrets' lock, never the writer's.
    void StopRecording(ECaptureStop why, const std::string& error)
    {
        if (m_bStopped.exchange(true))
            return;
        {
            // Taken so a connection about to wait for room sees the stop or gets the wake-up.
            std::lock_guard<std::mutex> guard(m_mtxWriter);
        }
        m_cvWritten.notify_all();
        const std::string line =
            why == ECaptureStop::Limit
                ? FormatString("Capture stopped at its limit of %llu bytes: %s",
                               static_cast<unsigned long long>(m_settings.nLimitBytes),
                               m_settings.strPath.c_str())
                : FormatString("Capture stopped: writing %s failed (%s)", m_settings.strPath.c_str(), error.c_str());
        if (m_fnLog)
            m_fnLog(line);
    }

    const CaptureSettings m_settings;
    const CCaptureSession::LogFn m_fnLog;
    Shard m_vecShards[kShards];
    std::atomic<bool> m_bStopped{false};
    std::atomic<uint16_t> m_nIpId{1};

    std::atomic<uint64_t> m_nAccepted{0}; // file bytes written or gathered
    std::atomic<size_t> m_nGathered{0};   // gathered bytes the writer has not taken
    std::atomic<bool> m_bPending{false};  // something was gathered since the writer's last round
    std::mutex m_mtxSecrets;              // guards m_strSecrets
    std::string m_strSecrets;             // TLS secrets blocks the writer has not taken
    std::mutex m_mtxWriter;               // guards the members up to m_bWriterDone
    std::condition_variable m_cvWriter;   // wakes the writer
    std::condition_variable m_cvWritten;  // a round was written, or the writer ended
    uint64_t m_nFlushRequests = 0;
    uint64_t m_nFlushesDone = 0;
    bool m_bWriterStop = false;
    bool m_bWriterDone = false; // no more rounds: closed, or the file failed
    std::thread m_hWriter;
    CPcapngWriter m_hPcapngFile; // the writer thread's alone between Open and Close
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
