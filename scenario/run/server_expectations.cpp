/*
 * Decides whether one journal event meets a server step. Both functions turn away events of
 * another kind first, then test the step's conditions in turn, and a condition the step leaves
 * unset passes.
 */
#include "scenario/run/server_expectations.h"

#include "http/text_case.h"

bool FrameMatches(const ServerEvent& event, const ServerStepSpec& serverStep)
{
    if (event.eKind != EServerEventKind::FrameReceived)
        return false;
    if (serverStep.optPort && event.nServerPort != *serverStep.optPort)
        return false;
    if (serverStep.nFrameType != kAnyFrameType && event.nFrameType != serverStep.nFrameType)
        return false;
    return !serverStep.optCamera || event.nCamera == *serverStep.optCamera;
}

bool RequestMatches(const ServerEvent& event, const ServerStepSpec& serverStep)
{
    if (event.eKind != EServerEventKind::RequestReceived)
        return false;
    if (serverStep.optPort && event.nServerPort != *serverStep.optPort)
        return false;
    if (!serverStep.strMethod.empty() && !EqualsNoCase(event.strMethod, serverStep.strMethod))
        return false;
    // Only the first '?' splits: "/ev?a=1?b" gives path "/ev" and query "a=1?b". Without one,
    // substr takes the whole target as the path, and the query needs its own case because npos + 1
    // wraps to 0.
    const size_t question = event.strTarget.find('?');
    const std::string path = event.strTarget.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : event.strTarget.substr(question + 1);
    if (!serverStep.strPath.empty() && path != serverStep.strPath)
        return false;
    if (!serverStep.strQueryContains.empty() && query.find(serverStep.strQueryContains) == std::string::npos)
        return false;
    return serverStep.strBodyContains.empty() || event.strBody.find(serverStep.strBodyContains) != std::string::npos;
}
