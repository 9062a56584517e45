#pragma once
// CBrannicBase: what every bell emulator shares.

#include <cstdint>
#include <string>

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

    uint16_t m_nPort = 0;

protected:
    CLogList* m_pLogList;
    int m_hSocket = -1;
};
