#pragma once
// A mutual-exclusion lock and its scoped guard.

#include <mutex>

// A lock owned by the object whose data it guards. Never held across a network wait.
class CLock {
public:
    CLock() = default;
    virtual ~CLock() = default;
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Lock() { m_mtxNative.lock(); }
    void Unlock() { m_mtxNative.unlock(); }

private:
    std::mutex m_mtxNative;
};

// Takes a CLock for the lifetime of the guard.
class CLockGuard {
public:
    explicit CLockGuard(CLock& lock) : m_mtxHeld(lock) { m_mtxHeld.Lock(); }
    ~CLockGuard() { m_mtxHeld.Unlock(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CLock& m_mtxHeld;
};
