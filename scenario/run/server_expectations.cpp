#include "scenario/run/server_expectations.h"

#include "config/hex_text.h"
#include "http/text_case.h"
#include "scenario/read/duration.h"

namespace {

// At most this many recorded frames or requests are listed in a report.
constexpr size_t kMaxListedEvents = 5;
// At most this many bytes of a request body are quoted.
constexpr size_t kMaxQuotedBodyBytes = 120;

} // namespace

std::string DescribeServerEvent(const ServerEvent& event, bool withPort)
{
    const std::string port = withPort ? " on port " + std::to_string(event.nServerPort) : std::string();
    if (event.eKind == EServerEventKind::FrameReceived) {
        std::string text = FrameTypeName(event.nFrameType);
        if (event.nCamera != -1)
            text += " camera " + std::to_string(event.nCamera);
        return text + " from " + event.strPeer + port;
    }
    // Quoted as received: the reports make a character cut here, or any malformed byte, U+FFFD.
    std::string body = event.strBody.substr(0, kMaxQuotedBodyBytes);
    for (char& c : body)
        if (c == '\r' || c == '\n')
            c = ' ';
    return event.strMethod + " " + event.strTarget + " from " + event.strPeer + port +
           (body.empty() ? std::string() : " body \"" + body +
                                                (event.strBody.size() > kMaxQuotedBodyBytes ? "...\"" : "\""));
}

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
    const size_t question = event.strTarget.find('?');
    const std::string path = event.strTarget.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : event.strTarget.substr(question + 1);
    if (!serverStep.strPath.empty() && path != serverStep.strPath)
        return false;
    if (!serverStep.strQueryContains.empty() && query.find(serverStep.strQueryContains) == std::string::npos)
        return false;
    return serverStep.strBodyContains.empty() || event.strBody.find(serverStep.strBodyContains) != std::string::npos;
}

std::string FrameTypeName(int type)
{
    const unsigned char byte = static_cast<unsigned char>(type & 0xFF);
    const std::string hex = "0x" + HexEncode(&byte, 1, EHexCase::eUpper);
    if (type == 0xE9)
        return std::string("talk_connect (") + hex + ")";
    if (type == 0xE4)
        return std::string("broadcast_end (") + hex + ")";
    return hex;
}

std::string DescribeServerExpectation(const ServerStepSpec& serverStep, EScenarioStepKind kind)
{
    const std::string within = " within " + FormatDuration(serverStep.within);
    switch (kind) {
    case EScenarioStepKind::ExpectClients:
        return "at least " + std::to_string(serverStep.nCount) + " VMS client(s) connected to " +
               DescribeStepServer(serverStep) + within;
    case EScenarioStepKind::ExpectFrame:
        return std::string(serverStep.nFrameType == kAnyFrameType ? "a frame"
                                                            : "a " + FrameTypeName(serverStep.nFrameType) + " frame") +
               (serverStep.optCamera ? " with camera " + std::to_string(*serverStep.optCamera) : std::string()) +
               " from a VMS client of " + DescribeStepServer(serverStep) + within;
    case EScenarioStepKind::ExpectRequest: {
        std::string text = "a request";
        if (!serverStep.strMethod.empty())
            text += " " + serverStep.strMethod;
        text += serverStep.strPath.empty() ? " to any path" : " to " + serverStep.strPath;
        if (!serverStep.strQueryContains.empty())
            text += " with a query containing \"" + serverStep.strQueryContains + "\"";
        if (!serverStep.strBodyContains.empty())
            text += " with a body containing \"" + serverStep.strBodyContains + "\"";
        return text + " on " + DescribeStepServer(serverStep) + within;
    }
    default:
        return std::string();
    }
}

std::string DescribeRecorded(const std::vector<ServerEvent>& events, EServerEventKind kind,
                             size_t consumed, const std::string& since, bool withPort)
{
    const char* noun = kind == EServerEventKind::FrameReceived ? "frame" : "request";
    std::string list;
    size_t count = 0;
    for (const ServerEvent& event : events) {
        if (event.eKind != kind)
            continue;
        if (++count <= kMaxListedEvents)
            list += (list.empty() ? "" : "; ") + DescribeServerEvent(event, withPort);
    }
    if (count == 0)
        return std::string("no ") + noun + " since " + since;
    std::string text = std::to_string(count) + " " + noun + (count == 1 ? "" : "s") + " since " +
                       since + ": " + list;
    if (count > kMaxListedEvents)
        text += "; ...";
    if (consumed != 0)
        text += " (" + std::to_string(consumed) + " already met earlier expectations)";
    return text;
}
