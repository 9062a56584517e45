// The emergency-bell event request: POST the event, answer one digest challenge, log the reply.

#include "config/encoding.h"
#include "config/format.h"
#include "config/secret_text.h"
#include "http/digest_auth.h"
#include "http/event_document.h"
#include "http/http_message.h"
#include "http/http_server.h"

bool CBrannic_HttpServer::SendEvent(const std::string& host, uint16_t port,
                                    const std::string& loginId, const std::string& password,
                                    int eventType, const std::string& deviceId,
                                    const std::string& terminalKey,
                                    const std::string& terminalName, const std::string& preset,
                                    const std::string& description)
{
    return SendEvent(host, port, loginId, password, eventType, deviceId, terminalKey, terminalName,
                     preset, description, std::time(nullptr));
}

bool CBrannic_HttpServer::SendEvent(const std::string& host, uint16_t port,
                                    const std::string& loginId, const std::string& password,
                                    int eventType, const std::string& deviceId,
                                    const std::string& terminalKey,
                                    const std::string& terminalName, const std::string& preset,
                                    const std::string& description, std::time_t eventTime)
{
    ResetOutcome();
    // The password crosses the network in the first request's query; whatever comes back, and
    // every line logged from here on, shows it as "***".
    RegisterSecretForms(HttpPasswordForms(password));
    const std::string trimmedDeviceId = TrimWhiteSpace(deviceId);
    const std::string trimmedTerminalKey = TrimWhiteSpace(terminalKey);
    const std::string trimmedPreset = TrimWhiteSpace(preset);
    const std::string body = AnsiToUtf8(BuildEmergencyBellEvent(
        eventType, trimmedDeviceId, trimmedTerminalKey, terminalName, trimmedPreset, description,
        eventTime));

    Log(FormatString("SEND: POST %s EventType=%d DeviceID=%s TerminalKey=%s Preset=%s",
                     kEmergencyBellPath, eventType, LimitForLog(trimmedDeviceId).c_str(),
                     LimitForLog(trimmedTerminalKey).c_str(), LimitForLog(trimmedPreset).c_str()));

    // The VMS expects the credentials in the query of the first request; the target is never
    // logged, and a VMS that repeats it finds it redacted.
    const std::string firstTarget = FormatString("%s?id=%s&password=%s", kEmergencyBellPath,
                                                 UrlFormEncode(loginId).c_str(),
                                                 UrlFormEncode(password).c_str());
    std::string replyHeader;
    std::string replyBody;
    if (!HttpPostXml(host, port, firstTarget, std::string(), body, replyHeader, replyBody))
        return false;
    int status = HttpStatusCodeOf(replyHeader);

    if (status == 401) {
        const std::string authorization = BuildDigestAuthorization(
            replyHeader, "POST", kEmergencyBellPath, loginId, password);
        if (authorization.empty()) {
            NoteAnswer(replyHeader + "\r\n\r\n" + replyBody);
            NoteFailure(EAlarmFailure::HttpStatus);
            Log("RECV: HTTP 401, unsupported authentication: " +
                LimitForLog(HttpHeaderValue(replyHeader, "WWW-Authenticate")));
            return false;
        }
        Log("RECV: HTTP 401, retry with digest authentication. ID=" + LimitForLog(loginId));
        if (!HttpPostXml(host, port, kEmergencyBellPath, authorization, body, replyHeader, replyBody))
            return false;
        status = HttpStatusCodeOf(replyHeader);
    }

    // The final reply as it came: status line and headers, the blank line, the body.
    NoteAnswer(replyHeader + "\r\n\r\n" + replyBody);
    if (status != 200)
        NoteFailure(EAlarmFailure::HttpStatus);
    Log(FormatString("RECV: HTTP %d %s", status, LimitForLog(FlattenForLog(replyBody)).c_str()));
    return status == 200;
}
