#pragma once
// CBrannic_NewSol::CWorker: one accepted NewSol connection as the bell's loop serves it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulators/frame_fault.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"

// The connection's socket, the event frames waiting to be written to it, and the frame being
// read from it. It has no thread: the bell's loop reads and writes it, and "newsol-worker[N]"
// (N the socket number) only names it in the log. Created and freed only by the bell.
//
// Two parts, two owners: the queue and the flags under "server's lock" are touched by pushing
// threads and the loop, always under CBrannic_NewSol::m_mtxWorkers; the socket and the read state
// are the loop thread's alone. The counters behind Info are atomic, readable from any thread.
class CBrannic_NewSol::CWorker {
public:
    using Clock = std::chrono::steady_clock;

    // hSocket: the accepted connection (non-blocking), owned from now on. clientId: the bell's
    // number for the client; peer: its "a.b.c.d:port".
    CWorker(int hSocket, int clientId, std::string peer);
    // Closes the socket.
    ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // "newsol-worker[<socket number>]".
    const std::string& Name() const { return m_strWorkerName; }
    const std::string& Peer() const { return m_strPeer; }
    int ClientId() const { return m_nClientId; }
    // The client as the server reports it. Any thread.
    NewSolClientInfo Info() const;

    // --- Under the server's lock.
    // Frames waiting, the one partly written included.
    size_t QueuedFrames() const { return m_vecQueue.size() - m_nQueueHead; }
    // Appends the frame for camera behind the waiting ones.
    void Enqueue(int32_t camera);
    // Copies up to capacity waiting cameras, oldest first; their count.
    size_t PeekQueue(int32_t* cameras, size_t capacity) const;
    // Removes up to count frames from the front (they were written).
    void PopQueue(size_t count);
    // Forgets every waiting frame and frees their memory.
    void DropQueue();

    bool m_bScheduled = false; // under the server's lock: listed to be written, or left for a later round
    bool m_bClosing = false;   // under the server's lock: asked to close; pushes pass it by

    // --- The loop's thread only.
    int Socket() const { return m_hSocket; }
    // Closes the connection now (the client sees it at once); the object stays for the round.
    void CloseConnection();
    // Takes received bytes into the frame being read: the header, up to kNewSolMaxBodyRead
    // bytes of body and end marker, and drops the rest of a longer frame. Returns how many of
    // size bytes it used; whole is set when a frame was completed with them (read it with
    // Frame() before the next call).
    size_t Consume(const uint8_t* data, size_t size, Clock::time_point now, bool& whole);
    const NewSolFrame& Frame() const { return m_frame; }
    // True while part of a frame has been read; it is dropped at PartialDeadline.
    bool HasPartialFrame() const { return m_eReadPhase != EReadPhase::Header || m_nReadBytes > 0; }
    Clock::time_point PartialDeadline() const { return m_tpReadDeadline; }
    void DropPartialFrame();
    // Counts a whole frame read, of type with camera (-1 when it holds none).
    void NoteFrameRead(uint8_t type, int32_t camera);
    void NoteFramesSent(size_t count) { m_nFramesSent += count; }

    size_t m_nSentOffset = 0;         // bytes of the first waiting frame already written
    bool m_bWaitingWritable = false;  // epoll watches it for room to write
    bool m_bListedPartial = false;    // in the bell's list of partial frames
    bool m_bWriteHeld = false;        // frames wait until the frame being read is whole or dropped
    bool m_bClosed = false;           // closed this round; freed at its end
    // A frame going out through the frame fault hook, one at a time (the loop's thread only).
    bool m_bFrameActive = false;      // m_frameAction holds a frame not yet wholly sent
    bool m_bFrameFaulted = false;     // it is a faulted frame (else the frame as it is)
    int32_t m_nActiveCamera = 0;
    FrameFaultAction m_frameAction;
    size_t m_nActiveOffset = 0;       // bytes of it sent
    Clock::time_point m_tpActiveNext;  // the next byte may not go before this
    bool m_bReadsHeld = false;        // a hang: epoll reports nothing of it meanwhile
    bool m_bListedTimer = false;      // in the bell's list of fault timers
    uint64_t m_nFramesTaken = 0;      // frames taken from its queue: the hook's frame numbers

private:
    enum class EReadPhase { Header, Body, Skip };

    void StartFrame();

    const std::string m_strWorkerName;
    int m_hSocket;
    const int m_nClientId;
    const std::string m_strPeer;
    const std::chrono::system_clock::time_point m_tpConnected;
    std::atomic<uint64_t> m_nFramesSent{0};
    std::atomic<uint64_t> m_nFramesReceived{0};
    // The last frame read: its type in the high 32 bits, its camera in the low 32, so a reader
    // never pairs one frame's type with another's camera; -1 (both -1) before the first.
    std::atomic<int64_t> m_nLastFrame{-1};

    // Under the server's lock: the cameras waiting, from m_nQueueHead on.
    std::vector<int32_t> m_vecQueue;
    size_t m_nQueueHead = 0;

    // The loop's thread only: the frame being read.
    NewSolFrame m_frame;
    EReadPhase m_eReadPhase = EReadPhase::Header;
    size_t m_nReadBytes = 0;    // of the header, or of the body part kept
    size_t m_nBodyWanted = 0;   // body and end marker bytes kept of this frame
    size_t m_nSkipLeft = 0;     // bytes of an oversized frame still to drop
    Clock::time_point m_tpReadDeadline;
};
