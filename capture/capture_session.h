#pragma once
// CCaptureSession: records the connections of this process into a pcapng file while it runs.
// It hooks into the net tap, so every emulator, client and server is recorded as it is, with no
// capture privilege: each connection becomes a TCP flow with its real addresses and ports, a
// handshake, its data both ways and its end (FIN or reset), in the order the bytes passed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/capture_limits.h"

struct CaptureSettings {
    std::string strPath;            // the pcapng file (created or emptied)
    std::string strCommand;         // what runs, for the interface description ("send idm ...")
    uint64_t nLimitBytes = kDefaultCaptureLimitBytes;
};

class CCaptureTap;

// One capture at a time per process (the net tap has one slot). Start and Stop from one thread;
// the recording itself happens on whichever threads use sockets.
class CCaptureSession {
public:
    // Called once, from any thread, when capturing ends early: the limit was reached or a write
    // failed (a full disk). The run goes on without capture.
    using LogFn = std::function<void(const std::string& line)>;

    CCaptureSession() = default;
    ~CCaptureSession();
    CCaptureSession(const CCaptureSession&) = delete;
    CCaptureSession& operator=(const CCaptureSession&) = delete;

    // Creates the file, writes its headers and starts recording. False with error set (the
    // system's words, e.g. "Permission denied") when the file cannot be created; nothing is
    // recorded then.
    bool Start(const CaptureSettings& settings, LogFn fnLog, std::string& error);

    // Stops recording, writes out what is held and closes the file. Safe to call twice.
    void Stop();

    bool IsRunning() const { return m_pTap != nullptr; }

    // Adds TLS key log lines (NSS format, each ending in a line feed) to the file, so a reader
    // decrypts the TLS flows without a key file of its own. Any thread.
    void AddTlsSecrets(const std::string& keyLogLines);

    // Writes out what is held now; false when nothing is being recorded. Any thread.
    bool Flush();

private:
    void FlushEverySecond();

    std::shared_ptr<CCaptureTap> m_pTap;
    std::mutex m_mtxFlusher;
    std::condition_variable m_cvFlusher;
    bool m_bStopFlusher = false; // guarded by m_mtxFlusher
    std::thread m_hFlusher;
};
