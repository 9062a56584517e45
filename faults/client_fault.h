#pragma once
// CClientFaultSession: the faults of one client alarm exchange, applied through the send hook
// to each message the bell sends (the IDM alarm or stop message, each HTTP request). It writes
// the FAULT lines, comments the capture, and holds a lingering connection until Finish.
// Inside TLS the faults act on the request's plaintext after the handshake: the content faults
// change it, a split or slow writes each piece as its own record, and the faults that end the
// connection end the TCP connection under it without a close alert, as a bell losing power does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "faults/fault_plan.h"
#include "net/send_hook.h"

class CClientFaultSession : public CSendHook {
public:
    // plan: not owned, outlives the session. alarmNumber: the message number the plan selected
    // (1 for a single send). answerWait: how long hang holds the connection when it names no
    // time (the kind's answer wait). stopQuery: the run's stop, asked during every wait (empty:
    // none); once it says true the wait ends and the connection is closed. Caller's thread.
    CClientFaultSession(const CFaultPlan& plan, uint64_t alarmNumber,
                        std::chrono::milliseconds answerWait,
                        std::function<bool()> stopQuery = {});
    ~CClientFaultSession() override;
    CClientFaultSession(const CClientFaultSession&) = delete;
    CClientFaultSession& operator=(const CClientFaultSession&) = delete;

    int SendMessage(int hSocket, const std::string& bytes, ESendRole role, int timeoutMs) override;
    int SendStreamMessage(CByteStream& stream, int hSocket, const std::string& bytes,
                          ESendRole role, int timeoutMs) override;

    // Ends what outlives the exchange: waits out a linger (or until the stop), then closes the
    // held connection.
    // Counts the alarm in the plan when a fault was applied. Call once, after the exchange.
    void Finish();

    // The FAULT log messages so far ("FAULT split: ..."), in order, without the time stamp: the
    // caller logs them after the exchange's own lines.
    const std::vector<std::string>& Lines() const { return m_vecLines; }
    // The descriptions of the faults applied ("split 4B/50ms"), for reports.
    const std::vector<std::string>& Applied() const { return m_vecApplied; }

private:
    bool AppliesTo(const ParsedFault& fault, ESendRole role) const;
    void Note(int hSocket, const ParsedFault& fault, const std::string& what, ESendRole role);
    // Sleeps until the time, or less when the stop came first; false then.
    bool WaitUntil(std::chrono::steady_clock::time_point until);
    bool WaitFor(std::chrono::nanoseconds length);
    int Write(int hSocket, const char* data, size_t length, int timeoutMs);
    int Deliver(int hSocket, const std::string& bytes, const ParsedFault* pPacing,
                int timeoutMs);

    const CFaultPlan& m_plan;
    const uint64_t m_nAlarmNumber;
    const std::chrono::milliseconds m_durAnswerWait;
    const std::function<bool()> m_fnStopQuery;
    CFaultRandom m_random;
    std::vector<std::string> m_vecLines;
    std::vector<std::string> m_vecApplied;
    std::vector<int> m_vecLingering;        // duplicates of connections held open
    std::chrono::milliseconds m_durLinger{0};
    CByteStream* m_pStream = nullptr;       // the TLS stream of the message being sent, if any
};
