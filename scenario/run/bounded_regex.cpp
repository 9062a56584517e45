/*
 * Hands one search to a thread of its own and waits for it. The caller keeps a RegexJob on its
 * stack, the thread writes the result and capture into it, and the join before either is read
 * means no lock is needed.
 */
#include "scenario/run/bounded_regex.h"

#include <pthread.h>
#include <regex>

#include "scenario/scenario_limits.h"

namespace {

struct RegexJob {
    const std::string* pText = nullptr;
    const std::string* pPattern = nullptr;
    std::string strCapture;
    int nResult = -1;
};

void* RunRegexJob(void* argument)
{
    RegexJob& job = *static_cast<RegexJob*>(argument);
    // An exception leaving a thread's start function would end the process, so a pattern that does
    // not compile becomes -1 here.
    try {
        const std::regex regex(*job.pPattern, std::regex::ECMAScript);
        const std::string text = job.pText->substr(0, kMaxRegexInputBytes);
        // The match holds iterators into text, so the prefix needs a named copy that outlives it.
        std::smatch match;
        job.nResult = std::regex_search(text, match, regex) ? 1 : 0;
        if (job.nResult == 1)
            job.strCapture = match.size() > 1 && match[1].matched ? match[1].str() : match[0].str();
    } catch (const std::exception&) {
        job.nResult = -1;
    }
    return nullptr;
}

} // namespace

int SearchRegexBounded(const std::string& text, const std::string& pattern, std::string* pCapture)
{
    RegexJob job;
    job.pText = &text;
    job.pPattern = &pattern;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return -1;
    pthread_attr_setstacksize(&attributes, kRegexStackBytes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &RunRegexJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return -1;
    pthread_join(thread, nullptr);
    if (job.nResult == 1 && pCapture != nullptr)
        *pCapture = std::move(job.strCapture);
    return job.nResult;
}
