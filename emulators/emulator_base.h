#pragma once
// CBrannicBase: what every bell emulator shares.

#include <chrono>
#include <cstdint>
#include <string>

#include "emulators/alarm_failure.h"
#include "emulators/thread.h"

class CLogList;

// The base of the bell emulators. The client kinds never start their thread; the server kinds
// (NewSol, the audio-clip server) set m_nPort, call Start, and are stopped with Stop, WaitForEnd
// and deletion. The listening socket in m_hSocket is closed by the destructor.
class CBrannicBase : public CThread {
public:
    // pLogList: where Log sends lines; null turns logging off. Not owned; must outlive this.
    explicit CBrannicBase(CLogList* pLogList = nullptr);
    ~CBrannicBase() override;

    // Starts the thread (unnamed); always true.
    virtual bool Start();
    // Requests a stop; never waits; always true.
    virtual bool Stop();
    // Delivers "HH:MM:SS message" to the log list; dropped without a list. Any thread.
    virtual void Log(const std::string& message);

    // The local IPv4 address (dotted) the client kinds bind their connection to; empty: the
    // system's choice. Set before SendEvent; caller's thread.
    void SetSourceAddress(const std::string& source) { m_strSourceAddress = source; }
    const std::string& GetSourceAddress() const { return m_strSourceAddress; }

    // What the last client exchange came to beyond SendEvent's true or false, recorded by the
    // exchange steps where they log: why it failed (None after success), the system's words for
    // a connect or send failure ("Too many open files"; empty when none) and what the VMS
    // answered (empty for nothing). Read on the caller's thread after SendEvent returns.
    EAlarmFailure GetLastFailure() const { return m_eLastFailure; }
    const std::string& GetLastFailureDetail() const { return m_strLastFailureDetail; }
    const std::string& GetLastAnswer() const { return m_strLastAnswer; }
    // How long the VMS took to answer in the last client exchange: from the end of sending a
    // message to the first byte of its answer, the slowest of the exchange's answers; zero when
    // no answer was timed.
    std::chrono::nanoseconds GetLastAnswerLatency() const { return m_durLastAnswerLatency; }

    // Used by the exchange steps: forget the last outcome, note a failure (with the system's
    // words, may be empty), note the answer text. Registered secrets are kept as "***".
    void ResetOutcome();
    void NoteFailure(EAlarmFailure failure, const std::string& detail = std::string());
    void NoteAnswer(const std::string& answer);
    // Notes the latency of one answer; the exchange keeps the slowest.
    void NoteAnswerLatency(std::chrono::nanoseconds latency);

    uint16_t m_nPort = 0;

protected:
    CLogList* m_pLogList;
    int m_hSocket = -1;

private:
    std::string m_strSourceAddress;
    EAlarmFailure m_eLastFailure = EAlarmFailure::None;
    std::string m_strLastFailureDetail;
    std::string m_strLastAnswer;
    std::chrono::nanoseconds m_durLastAnswerLatency{0};
};
