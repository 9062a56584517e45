/*
 * Keeps one process-wide, bounded list of texts to hide and masks them in whatever is passed
 * through. Registering rebuilds a second list, ordered by length, under the exclusive lock.
 * Redaction walks that list under the shared lock, so several threads can redact at once.
 */
#include "config/secret_text.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

// The forms in order of registration, and the same sorted longest first for redaction; both
// guarded by g_mtxSecrets. g_bAnySecret lets the common case (no secret) skip the lock.
std::shared_mutex g_mtxSecrets;
std::deque<std::string> g_registered;
std::vector<std::string> g_longestFirst;
std::atomic<bool> g_bAnySecret{false};

} // namespace

void RegisterSecretForms(const std::vector<std::string>& forms)
{
    std::unique_lock<std::shared_mutex> guard(g_mtxSecrets);
    bool changed = false;
    for (const std::string& form : forms) {
        if (form.empty() || std::find(g_registered.begin(), g_registered.end(), form) != g_registered.end())
            continue;
        g_registered.push_back(form);
        changed = true;
    }
    if (!changed)
        return;
    // The oldest forms go first, which is why registration order is kept apart from the sorted
    // list.
    while (g_registered.size() > kMaxSecretForms)
        g_registered.pop_front();
    g_longestFirst.assign(g_registered.begin(), g_registered.end());
    // With "abc" ahead of "abcdef", the text "abcdef" would become "***def".
    std::stable_sort(g_longestFirst.begin(), g_longestFirst.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    g_bAnySecret.store(true);
}

std::string RedactSecrets(const std::string& text)
{
    if (!g_bAnySecret.load(std::memory_order_acquire))
        return text;
    std::string out = text;
    std::shared_lock<std::shared_mutex> guard(g_mtxSecrets);
    const size_t redactedBytes = std::char_traits<char>::length(kRedactedSecret);
    for (const std::string& form : g_longestFirst) {
        // Searching resumes behind the inserted mark, so a form such as "*" cannot match its own
        // replacement endlessly.
        for (size_t at = out.find(form); at != std::string::npos; at = out.find(form, at + redactedBytes))
            out.replace(at, form.size(), kRedactedSecret);
    }
    return out;
}

bool AnySecretRegistered()
{
    return g_bAnySecret.load();
}

void ForgetSecrets()
{
    std::unique_lock<std::shared_mutex> guard(g_mtxSecrets);
    g_registered.clear();
    g_longestFirst.clear();
    g_bAnySecret.store(false);
}
