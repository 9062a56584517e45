#pragma once
// CHttpConnection: one accepted connection of the audio-clip server as its event loop sees it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "emulators/frame_fault.h"
#include "http/http_read.h"
#include "net/socket_util.h"

class CByteStream;
class CTlsContext;
class CTlsStream;

// Reads one request and then writes one reply, never waiting: the server's loop polls Handle()
// for WaitEvents() and calls Receive or Send when it is ready. Each phase has a deadline the
// loop enforces. Owns the socket (closed on destruction) and the stream over it. Used only by
// the server's thread.
class CHttpConnection {
public:
    using Clock = std::chrono::steady_clock;

    // What a call moved the connection to.
    enum class EStep {
        Pending, // nothing decided yet; wait for WaitEvents() or the deadline
        Request, // the request is in (whole, or its header block before the peer closed)
        Sent,    // the whole reply has left
        Failed,  // the peer closed or failed before its header block, the request was over the
                 // cap, or the reply could not be written
    };

    // hSocket: the accepted non-blocking socket, owned from now on; peerEndpoint: the peer as
    // "a.b.c.d:port"; readDeadline: when an unfinished request is given up (or taken as far as
    // it came).
    // pTls: the server's TLS context (not owned, outlives the connection), null for plain HTTP;
    // over TLS the first reads run the handshake.
    CHttpConnection(int hSocket, std::string peerEndpoint, Clock::time_point readDeadline,
                    const CTlsContext* pTls = nullptr);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    int Handle() const { return m_hSocket.Get(); }
    short WaitEvents() const;
    // The peer's dotted address, as the log names it.
    const std::string& Peer() const { return m_strPeer; }
    // The peer as "a.b.c.d:port".
    const std::string& Endpoint() const { return m_strEndpoint; }
    Clock::time_point Deadline() const { return m_tpDeadline; }
    // When a byte last came or left (the accept before any): the server, full, closes the
    // connection idle the longest to admit a new one.
    Clock::time_point LastActivity() const { return m_tpLastActivity; }
    bool IsReplying() const { return m_bReplying; }
    // True once the request's header block has arrived.
    bool HasHeader() const { return m_reader.HasHeader(); }

    // Reading phase: takes every byte the stream has now.
    EStep Receive();
    // Over TLS while the handshake has not finished: why, for the log ("TLS handshake failed:
    // ...", "TLS handshake timed out"); empty for plain HTTP or once the handshake is done.
    std::string TlsHandshakeProblem() const;

    // The request as far as it came; false when its header block never arrived.
    bool TakeRequest(std::string& header, std::string& body) const;

    // Enters the writing phase with the reply bytes and their deadline.
    void StartReply(std::string reply, Clock::time_point sendDeadline);
    // The same as a fault shapes it: the action's bytes, after its wait, in its pieces; each wait
    // moves the deadline on by sendTimeout. The action's end is kept for the server (ShapedEnd).
    void StartShapedReply(FrameFaultAction action, std::chrono::milliseconds sendTimeout);
    // How the connection ends after a shaped reply (Keep for a plain one).
    EFrameFaultEnd ShapedEnd() const { return m_eEnd; }
    // True once a shaped reply's wait is over: the clock, not the socket, says it may write.
    bool WaitOver(Clock::time_point now) const
    {
        return m_bReplying && m_tpNext != Clock::time_point{} && now >= m_tpNext;
    }
    // When the loop must look at the connection again: its deadline, or sooner the end of a wait.
    Clock::time_point WakeAt() const;
    // Writing phase: writes what the stream takes now; Sent once all of it has left.
    EStep Send();

private:
    CSocketHandle m_hSocket;                // declared before the stream, so it closes after it
    std::unique_ptr<CByteStream> m_pStream; // borrows m_hSocket
    CTlsStream* m_pTls = nullptr;           // m_pStream when it is TLS
    std::string m_strEndpoint;
    std::string m_strPeer;
    CHttpMessageReader m_reader{false};
    std::string m_strReply;
    size_t m_nSent = 0;
    bool m_bReplying = false;
    // A shaped reply: no byte before m_tpNext, pieces of m_nPieceBytes (0: whole), m_durPause
    // between them.
    Clock::time_point m_tpNext{};
    size_t m_nPieceBytes = 0;
    std::chrono::nanoseconds m_durPause{0};
    std::chrono::milliseconds m_durSendTimeout{0};
    EFrameFaultEnd m_eEnd = EFrameFaultEnd::Keep;
    Clock::time_point m_tpDeadline;
    Clock::time_point m_tpLastActivity;
};
