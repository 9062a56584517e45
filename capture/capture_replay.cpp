#include "capture/capture_replay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <thread>

#include "config/format.h"
#include "config/hex_text.h"
#include "emulators/log_target.h"
#include "net/elapsed_time.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

std::string ErrorText(int error)
{
    char buffer[128] = {};
    return ::strerror_r(error, buffer, sizeof buffer);
}

// True when the bytes read as text: no control characters but TAB, CR and LF (bytes from 0x80
// are CP949 text, as the bells' own texts are).
bool IsText(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 ? byte != 0x7F : (byte == '\t' || byte == '\r' || byte == '\n');
    });
}

// Plays one flow; the lines of a flow played beside others carry its number.
class CFlowReplay {
public:
    CFlowReplay(const ClientFlow& flow, size_t number, size_t count, const ReplaySettings& settings,
                CLogList& log)
        : m_flow(flow), m_nNumber(number), m_nCount(count), m_settings(settings), m_log(log),
          m_strPrefix(settings.bAtOnce ? FormatString("[flow %zu] ", number) : std::string())
    {
    }

    // Connects at start and plays the flow's pieces, each after its captured pause divided by
    // the speed. True when every byte was sent.
    bool Run(SteadyClock::time_point start)
    {
        size_t total = 0;
        for (const CapturedPiece& piece : m_flow.vecPieces)
            total += piece.strBytes.size();
        std::this_thread::sleep_until(start);
        Log(FormatString("Flow %zu of %zu: %s:%u -> %s:%u, %zu bytes", m_nNumber, m_nCount,
                         m_flow.client.strAddress.c_str(), static_cast<unsigned>(m_flow.client.nPort),
                         m_flow.server.strAddress.c_str(), static_cast<unsigned>(m_flow.server.nPort),
                         total));
        if (m_flow.bStartMissing)
            Log("Warning: the capture misses this flow's start; replaying from its first captured byte");
        if (m_flow.nMissingBytes > 0)
            Log(FormatString("Warning: the capture misses %llu bytes of this flow; they are left out",
                             static_cast<unsigned long long>(m_flow.nMissingBytes)));

        int error = 0;
        CSocketHandle socketHandle(TcpConnect(m_settings.strHost, m_settings.nPort, std::string(), &error));
        if (!socketHandle.IsValid()) {
            Log(FormatString("Connecting to [%s:%d] failed..", m_settings.strHost.c_str(),
                             static_cast<int>(m_settings.nPort)));
            return false;
        }
        m_hSocket = socketHandle.Get();
        m_tpLastSend = SteadyClock::now();
        uint64_t previousUs = m_flow.nStartTimeUs;
        for (const CapturedPiece& piece : m_flow.vecPieces) {
            // The captured pause before these bytes, counted from the last bytes sent here: a
            // send that was late does not shorten the pause after it.
            if (!ReadUntil(m_tpLastSend + Scaled(previousUs, piece.nTimeUs), false))
                break;
            previousUs = std::max(previousUs, piece.nTimeUs);
            // Bytes that waited for an answer in the capture wait for one here too, however fast
            // the pace: a VMS slower than the captured one still gets its turn.
            if (piece.bAfterAnswer && !m_bAnsweredSinceSend &&
                !ReadUntil(m_tpLastSend + std::chrono::milliseconds(kReplayAnswerWaitMs), true)) {
                if (m_bBroken)
                    break;
                if (!m_bPeerClosed)
                    Log(FormatString("No answer within %d ms; sending on", kReplayAnswerWaitMs));
            }
            const int sent = TcpSendAll(m_hSocket, piece.strBytes.data(),
                                        static_cast<int>(piece.strBytes.size()), kReplaySendTimeoutMs);
            if (sent != static_cast<int>(piece.strBytes.size())) {
                const int sendError = errno;
                Log(FormatString("Sending failed after %zu of %zu bytes%s..", m_nSent, total,
                                 sent < 0 ? (" (" + ErrorText(sendError) + ")").c_str() : ""));
                return false;
            }
            m_nSent += piece.strBytes.size();
            m_tpLastSend = SteadyClock::now();
            m_bAnsweredSinceSend = false;
            LogBytes("SENT: ", piece.strBytes);
        }
        if (m_nSent < total)
            return false; // the connection broke; ReadUntil logged it
        // The client's end as captured: a FIN tells the VMS no more comes, as it did then.
        if (m_flow.bClientFin)
            ::shutdown(m_hSocket, SHUT_WR);
        // Answers until the VMS closes or stays quiet for kReplayAnswerWaitMs.
        const SteadyClock::time_point last = SteadyClock::now();
        const SteadyClock::time_point latest = last + std::chrono::milliseconds(kReplayMaxAnswerMs);
        while (ReadUntil(std::min(std::max(last, m_tpLastAnswer) + std::chrono::milliseconds(kReplayAnswerWaitMs),
                                  latest),
                         true)) {
        }
        return true;
    }

private:
    // The captured time from one moment to a later one, divided by the speed; zero for none.
    SteadyClock::duration Scaled(uint64_t fromUs, uint64_t toUs) const
    {
        if (m_settings.nSpeed <= 0 || toUs <= fromUs)
            return SteadyClock::duration::zero();
        const double us = static_cast<double>(toUs - fromUs) / m_settings.nSpeed;
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double, std::micro>(us));
    }

    // Reads and logs the VMS's answers until deadline. Between pieces (untilAnswer false) it
    // returns true at the deadline, also after the VMS's FIN (a half-closed VMS may still read;
    // the next send tells), and false when the connection broke. Waiting for answers
    // (untilAnswer true) it returns true as soon as one was read, so the caller can move the
    // deadline, and false at the deadline or the connection's end.
    bool ReadUntil(SteadyClock::time_point deadline, bool untilAnswer)
    {
        for (;;) {
            if (m_bBroken)
                return false;
            if (m_bPeerClosed) {
                if (untilAnswer)
                    return false;
                std::this_thread::sleep_until(deadline);
                return true;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0)
                return !untilAnswer;
            if (PollOne(m_hSocket, POLLIN, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[kReplayReadBytes];
            const long count = TcpRecvSome(m_hSocket, buffer, sizeof buffer);
            if (count > 0) {
                m_tpLastAnswer = SteadyClock::now();
                m_bAnsweredSinceSend = true;
                LogBytes("RECV: ", std::string(buffer, static_cast<size_t>(count)));
                if (untilAnswer)
                    return true;
                continue;
            }
            if (count == 0) {
                m_bPeerClosed = true;
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            m_bBroken = true;
            Log(FormatString("The VMS broke the connection after %zu bytes (%s)..", m_nSent,
                             ErrorText(errno).c_str()));
        }
    }

    void LogBytes(const std::string& label, const std::string& bytes)
    {
        for (const std::string& shown : ShowReplayBytes(bytes))
            Log(label + shown);
    }

    void Log(const std::string& message) { m_log.AddLine(MakeLogLine(m_strPrefix + message)); }

    const ClientFlow& m_flow;
    size_t m_nNumber;
    size_t m_nCount;
    const ReplaySettings& m_settings;
    CLogList& m_log;
    std::string m_strPrefix;
    int m_hSocket = -1;
    size_t m_nSent = 0;
    bool m_bPeerClosed = false; // the VMS sent its FIN
    bool m_bBroken = false;     // the connection was reset or failed
    SteadyClock::time_point m_tpLastAnswer{};
    SteadyClock::time_point m_tpLastSend{};  // the last piece sent (or the connect)
    bool m_bAnsweredSinceSend = false;       // the VMS sent bytes since then
};

} // namespace

std::vector<std::string> ShowReplayBytes(const std::string& bytes)
{
    const std::string shown = bytes.substr(0, kReplayMaxShownBytes);
    const std::string rest = bytes.size() > shown.size()
                                 ? FormatString(" ... (%zu bytes)", bytes.size())
                                 : std::string();
    std::vector<std::string> lines;
    if (!IsText(shown)) {
        lines.push_back(HexEncode(shown, EHexCase::Upper, ' ') + rest);
        return lines;
    }
    size_t begin = 0;
    while (begin < shown.size()) {
        size_t end = shown.find('\n', begin);
        if (end == std::string::npos)
            end = shown.size();
        std::string line = shown.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    if (lines.empty())
        lines.emplace_back();
    lines.back() += rest;
    return lines;
}

ReplayOutcome ReplayFlows(const std::vector<ClientFlow>& flows, const ReplaySettings& settings,
                          CLogList& log)
{
    ReplayOutcome outcome;
    if (flows.empty())
        return outcome;
    const uint64_t firstUs = flows.front().nStartTimeUs;
    const SteadyClock::time_point begin = SteadyClock::now();
    // Where a flow starts: its captured distance from the first flow, divided by the speed.
    const auto startOf = [&](const ClientFlow& flow) {
        if (settings.nSpeed <= 0 || flow.nStartTimeUs <= firstUs)
            return begin;
        const double us = static_cast<double>(flow.nStartTimeUs - firstUs) / settings.nSpeed;
        return begin + std::chrono::duration_cast<SteadyClock::duration>(
                           std::chrono::duration<double, std::micro>(us));
    };
    if (!settings.bAtOnce) {
        for (size_t i = 0; i < flows.size(); ++i) {
            CFlowReplay replay(flows[i], i + 1, flows.size(), settings, log);
            // In turn: never before its captured start, never before the one before it ended.
            if (replay.Run(std::max(startOf(flows[i]), SteadyClock::now())))
                ++outcome.nReplayed;
            else
                ++outcome.nFailed;
        }
        return outcome;
    }
    // Workers take the flows in start order; each waits for its flow's start.
    std::atomic<size_t> next{0};
    std::atomic<size_t> replayed{0};
    std::atomic<size_t> failed{0};
    const size_t workerCount = std::min(flows.size(), kReplayMaxAtOnce);
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (size_t w = 0; w < workerCount; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < flows.size(); i = next++) {
                CFlowReplay replay(flows[i], i + 1, flows.size(), settings, log);
                if (replay.Run(startOf(flows[i])))
                    ++replayed;
                else
                    ++failed;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    outcome.nReplayed = replayed;
    outcome.nFailed = failed;
    return outcome;
}
