// The NewSol bell's writing through a frame fault hook: one frame at a time, each sent as the
// hook says (other bytes, a wait, pieces apart, an end of the connection), while the loop goes
// on serving every other client. Without a hook none of this runs.

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include "config/format.h"
#include "emulators/emulators_limits.h"
#include "emulators/frame_fault.h"
#include "emulators/newsol_worker.h"
#include "net/net_tap.h"
#include "net/send_hook.h"
#include "net/socket_util.h"

namespace {

bool WouldBlockError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// Callable from outside the loop thread: the lock guards the pointer, and the signal ends the
// loop's wait. A null hook turns faults off for later frames, while a frame already active keeps
// the action it was given.
void CBrannic_NewSol::SetFrameFaultHook(std::shared_ptr<const CFrameFaultHook> pHook)
{
    {
        CLockGuard guard(m_mtxWorkers);
        // WriteTo reads this flag without the lock, so it is only a hint; the pointer itself is
        // copied under the mutex and checked for null before use.
        m_bFrameFaultHook.store(pHook != nullptr, std::memory_order_relaxed);
        m_pFrameFaultHook = std::move(pHook);
    }
    m_hWake.Signal();
}

void CBrannic_NewSol::HoldReads(CWorker& worker, bool hold)
{
    if (worker.m_bReadsHeld == hold)
        return;
    epoll_event event{};
    // A held worker stays registered with no events, so its reads wait in the kernel's buffer.
    event.events = hold ? 0U : static_cast<uint32_t>(EPOLLIN);
    event.data.ptr = &worker;
    if (::epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, worker.Socket(), &event) == 0) {
        worker.m_bReadsHeld = hold;
        // Neither event set above includes EPOLLOUT, so the flag must be false. It also makes a
        // later WatchWritable(worker, false) return early; otherwise that call would set EPOLLIN
        // again and undo the hold.
        worker.m_bWaitingWritable = false;
    }
}

void CBrannic_NewSol::WaitForFaultTimer(CWorker& worker)
{
    // Epoll is level-triggered here, so watching a writable socket during a pause would wake the
    // loop at once, over and over.
    WatchWritable(worker, false);
    if (!worker.m_bListedTimer) {
        worker.m_bListedTimer = true;
        m_vecFaultTimers.push_back(&worker);
    }
}

// Moves each worker whose time has come to m_vecWriteAgain and returns waitMs, shortened to the
// nearest time still ahead. Those still waiting are packed to the front of the same vector, in
// their old order.
int CBrannic_NewSol::ServeFaultTimers(int waitMs)
{
    if (m_vecFaultTimers.empty())
        return waitMs;
    const Clock::time_point now = Clock::now();
    size_t kept = 0;
    for (CWorker* worker : m_vecFaultTimers) {
        if (worker->m_tpActiveNext <= now) {
            worker->m_bListedTimer = false;
            m_vecWriteAgain.push_back(worker);
            continue;
        }
        // Rounded up, so 2.3 ms left gives a wait of 3 and the loop does not wake just before the
        // time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(worker->m_tpActiveNext - now);
        waitMs = std::min(waitMs, static_cast<int>(left.count()));
        m_vecFaultTimers[kept++] = worker;
    }
    m_vecFaultTimers.resize(kept);
    return waitMs;
}

// True once every byte of the action is out, at once if it has none. False means the worker waits
// for a timer or for room, or has been closed; in the first two cases m_nActiveOffset keeps the
// place.
bool CBrannic_NewSol::SendActiveFrame(CWorker& worker)
{
    FrameFaultAction& action = worker.m_frameAction;
    for (;;) {
        // A new push can bring the worker here before its time, so the clock is checked on each
        // entry and the worker simply goes on waiting.
        if (Clock::now() < worker.m_tpActiveNext) {
            WaitForFaultTimer(worker);
            return false;
        }
        HoldReads(worker, false);
        const size_t total = action.strBytes.size();
        if (worker.m_nActiveOffset >= total)
            return true;
        size_t length = total - worker.m_nActiveOffset;
        // Counts to the next piece boundary, not a full piece from here. With 24 bytes in pieces
        // of 10, a send that takes only 4 leaves the offset at 4, so the next asks for 10 - 4 = 6;
        // the last piece is 4 bytes.
        if (action.nPieceBytes > 0)
            length = std::min(length, action.nPieceBytes - worker.m_nActiveOffset % action.nPieceBytes);
        const char* data = action.strBytes.data() + worker.m_nActiveOffset;
        const ssize_t sent = ::send(worker.Socket(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (WouldBlockError(errno)) {
                WatchWritable(worker, true);
                return false;
            }
            NetTapSocketError(worker.Socket(), errno);
            LogSentLines();
            Log("SendMessage failed..");
            CloseWorker(worker);
            return false;
        }
        NetTapBytes(worker.Socket(), true, data, static_cast<size_t>(sent));
        worker.m_nActiveOffset += static_cast<size_t>(sent);
        // Tested before the pause is set, so no pause follows the last piece.
        if (worker.m_nActiveOffset >= total)
            return true;
        if (static_cast<size_t>(sent) < length) {
            WatchWritable(worker, true); // the socket is full: epoll says when there is room
            return false;
        }
        // A whole piece went out: the next follows after the pause.
        worker.m_tpActiveNext = Clock::now() + action.durPiecePause;
    }
}

// Takes one frame from the queue, lets the hook decide its action, and sends it over as many calls
// as it needs. While m_bFrameActive is set, WriteTo comes back here even if the hook has since
// been removed.
void CBrannic_NewSol::WriteThroughHook(CWorker& worker)
{
    for (int frames = 0; frames < kNewSolHookFramesPerTurn; ++frames) {
        if (!worker.m_bFrameActive) {
            int32_t camera = 0;
            size_t count = 0;
            std::shared_ptr<const CFrameFaultHook> hook;
            {
                CLockGuard guard(m_mtxWorkers);
                if (worker.m_bClosing)
                    return;
                count = worker.PeekQueue(&camera, 1);
                // Cleared under the same lock as the empty check, so a push cannot slip in between
                // and leave its frame unlisted.
                if (count == 0)
                    worker.m_bScheduled = false; // the next push lists it again
                else
                    worker.PopQueue(1);
                // The copy keeps the hook alive while FaultFrame runs outside the lock, even if
                // another thread replaces it meanwhile.
                hook = m_pFrameFaultHook;
            }
            if (count == 0) {
                WatchWritable(worker, false);
                return;
            }
            const auto frame = BuildNewSolEventFrame(camera);
            const std::string bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
            FrameFaultAction action;
            // Raised before the call, so the number passed to the hook already counts this frame.
            ++worker.m_nFramesTaken;
            worker.m_bFrameFaulted =
                hook && hook->FaultFrame(worker.m_nFramesTaken, worker.ClientId(), bytes, action);
            if (!worker.m_bFrameFaulted)
                action.strBytes = bytes;
            worker.m_frameAction = std::move(action);
            worker.m_bFrameActive = true;
            worker.m_nActiveCamera = camera;
            worker.m_nActiveOffset = 0;
            worker.m_tpActiveNext = Clock::now() + worker.m_frameAction.durWait;
            if (worker.m_bFrameFaulted) {
                LogSentLines();
                for (const std::string& message : worker.m_frameAction.vecMessages) {
                    NetTapComment(worker.Socket(), message);
                    Log(message);
                }
                if (worker.m_frameAction.nPieceBytes > 0) {
                    // Each piece its own segment.
                    const int yes = 1;
                    ::setsockopt(worker.Socket(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                }
                // The hold lasts for durWait only: SendActiveFrame lets reads in again once that
                // time has passed, before the first byte goes out.
                if (worker.m_frameAction.bHang)
                    HoldReads(worker, true);
            }
        }
        if (!SendActiveFrame(worker))
            return;
        // The frame is out.
        worker.m_bFrameActive = false;
        // Only frames sent unchanged are counted and get a SENT line; a faulted one has had the
        // hook's messages logged instead.
        if (!worker.m_bFrameFaulted) {
            worker.NoteFramesSent(1);
            if (HasLogTarget())
                m_vecSentLines.push_back({&worker.Name(), worker.m_nActiveCamera});
        }
        // Copied first, because the reset on the next line discards the action along with its end.
        const EFrameFaultEnd end = worker.m_frameAction.eEnd;
        worker.m_frameAction = FrameFaultAction();
        if (end != EFrameFaultEnd::Keep) {
            // Closed by the server, logged as any client the server closes.
            EndConnectionInPlace(worker.Socket(), end == EFrameFaultEnd::Reset);
            CloseWorker(worker);
            return;
        }
    }
    // Its share of this round is written; the rest follows in the next.
    m_vecWriteAgain.push_back(&worker);
}
