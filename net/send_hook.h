#pragma once
// The send hook: one place where a client exchange's message can be changed on its way out
// (its bytes, their pacing, how the connection ends) without the emulator knowing. The
// emulators send each message through TcpSendMessage; with no hook on the calling thread that is
// TcpSendAll. The faults implement the hook above this floor, so no emulator carries fault code.

#include <string>

class CByteStream;

// Which message of an exchange is being sent, so a hook can be tied to one of them.
enum class ESendRole {
    Alarm,     // the bell's alarm message (every TCP client kind)
    Stop,      // the IDM stop message that follows the VMS's answer
    HttpFirst, // the HTTP event request as first sent
    HttpRetry  // the HTTP event request that answers a digest challenge
};

// Changes how one message goes out. Implementations run on the thread that set them.
class CSendHook {
public:
    virtual ~CSendHook() = default;
    // Sends the message on the connected socket in place of TcpSendAll and returns what it would:
    // the bytes sent (> 0 counts as sent), 0 when nothing went out in time, -1 with errno set on a
    // failure. It may end the connection in place (EndConnectionInPlace).
    virtual int SendMessage(int hSocket, const std::string& bytes, ESendRole role,
                            int timeoutMs) = 0;
    // The same for a message inside a stream with its own framing (TLS), after the stream's
    // handshake: the bytes go through stream, hSocket is the connection under it (for ending it).
    // Returns what StreamSendAll would. The default sends the message unchanged.
    virtual int SendStreamMessage(CByteStream& stream, int hSocket, const std::string& bytes,
                                  ESendRole role, int timeoutMs);
};

// Sets the hook the calling thread's TcpSendMessage calls (null: none). Not owned; the caller
// clears it before the hook goes away.
void SetThreadSendHook(CSendHook* pHook);

// The calling thread's hook, null for none.
CSendHook* ThreadSendHook();

// Sends one whole message: through the calling thread's hook when one is set, else TcpSendAll.
// Returns what TcpSendAll returns.
int TcpSendMessage(int hSocket, const std::string& bytes, ESendRole role, int timeoutMs);

// The same inside a stream (TLS) over the connected socket hSocket: through the calling thread's
// hook when one is set, else StreamSendAll.
int StreamSendMessage(CByteStream& stream, int hSocket, const std::string& bytes, ESendRole role,
                      int timeoutMs);

// Ends the connection behind hSocket at once, with a reset (reset) or an orderly FIN, while the
// descriptor number stays valid for its owner: it now names an unconnected socket, so the owner's
// next read fails at once and its own close releases it. The tap sees the connection close.
// False when the system refused (the connection is then left as it was).
bool EndConnectionInPlace(int hSocket, bool reset);
