#pragma once
// A file-size limit on the whole process while it lives, as a full disk would stop writes: a write
// past the limit fails with EFBIG ("File too large") instead of raising SIGXFSZ, which is ignored
// meanwhile. The old limit and signal handling come back on destruction. Set and drop it on the
// test's own thread while no other test runs (the limit is process-wide).

#include <csignal>
#include <sys/resource.h>

class CFileSizeLimit {
public:
    // Lowers the soft limit to bytes; IsSet() tells whether that worked.
    explicit CFileSizeLimit(rlim_t bytes);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    struct rlimit m_saved {};
    void (*m_fnPreviousHandler)(int) = SIG_DFL;
    bool m_bSaved = false; // the old limit was read, so there is something to put back
    bool m_bSet = false;
};
