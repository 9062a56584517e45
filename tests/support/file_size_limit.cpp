/*
 * Saves the process's file-size limit and SIGXFSZ handler, lowers the limit, and puts both back on
 * destruction.
 */
#include "support/file_size_limit.h"

#include <csignal>

CFileSizeLimit::CFileSizeLimit(rlim_t bytes)
{
    m_bSaved = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
    if (!m_bSaved)
        return;
    m_fnPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_saved;
    // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = bytes;
    m_bSet = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

CFileSizeLimit::~CFileSizeLimit()
{
    if (!m_bSaved)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_fnPreviousHandler);
}
