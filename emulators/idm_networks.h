#pragma once
// CBrannic_IDMNetworks: the IDM Networks bell, a TCP client that raises a CCTV call and stops it.

#include <cstdint>
#include <string>

#include "emulators/emulator_base.h"
#include "emulators/emulators_limits.h"
#include "net/send_hook.h"

// How each answer wait ends: Full waits as the bell does (the whole kIdmAnswerTimeoutMs unless the
// buffer fills), First ends it as soon as the first bytes of the answer arrived.
enum class EIdmAnswerWait { Full, First };

// "%04dCCTV_CALL <camera>|EMBELL|EMBELL|<camera>|192.168.1.202", the prefix being the length of
// the whole message.
std::string BuildIdmEventMessage(uint16_t camera);
// "0018CCTV_CALL STOP".
std::string BuildIdmStopMessage();

class CBrannic_IDMNetworks : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;

    // How the answer waits of SendEvent end; Full unless set. Caller's thread, before SendEvent.
    void SetAnswerWait(EIdmAnswerWait wait) { m_eAnswerWait = wait; }

    // Connects, sends the call, waits for an answer, sends the stop, waits again and closes,
    // logging each step ("SENT: ...", "RECV: ...") and each failure. True when all four steps
    // succeeded. Blocks for about 4 s against a VMS that answers briefly (under Full). Notes
    // each answer's latency. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, uint16_t camera);

private:
    bool SendAndAwaitAnswer(int hSocket, const std::string& message, ESendRole role);

    EIdmAnswerWait m_eAnswerWait = EIdmAnswerWait::Full;
    bool m_bAnswered = false; // an answer of the current exchange arrived
};
