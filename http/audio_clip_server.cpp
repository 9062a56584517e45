// The audio-clip server's answer to one request: what it logs and the reply it sends.

#include "config/encoding.h"
#include "config/format.h"
#include "http/audio_clip_documents.h"
#include "http/audio_request_body.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "http/text_case.h"

namespace {

// Splits the request line into method and target (runs of blanks are one separator).
void SplitRequestLine(const std::string& header, std::string& method, std::string& target)
{
    // A header without CR LF is taken whole as the request line.
    const size_t lineEnd = header.find("\r\n");
    const std::string line = lineEnd == std::string::npos ? header : header.substr(0, lineEnd);
    // Tokens that are missing stay empty: "GET" alone gives an empty target, while "GET  /a
    // HTTP/1.1" gives "GET" and "/a", and the version is never looked at.
    std::string tokens[2];
    size_t position = 0;
    for (std::string& token : tokens) {
        const size_t start = line.find_first_not_of(' ', position);
        if (start == std::string::npos)
            break;
        const size_t end = line.find(' ', start);
        token = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        position = end == std::string::npos ? line.size() : end;
    }
    method = tokens[0];
    target = tokens[1];
}

} // namespace

std::string CBrannic_HttpServer::AnswerRequest(const std::string& header, const std::string& body,
                                               const std::string& clientAddress,
                                               const std::string& peerEndpoint)
{
    const char* client = clientAddress.c_str();
    std::string method;
    std::string target;
    SplitRequestLine(header, method, target);
    // Routing ignores the query: "/audioclip/list.cgi?x=1" still matches the list path. Without a
    // '?' find returns npos and substr keeps the whole target.
    const std::string path = target.substr(0, target.find('?'));
    // What the log shows of the request line: a giant target is cut like a giant body.
    const std::string loggedMethod = LimitForLog(method);
    const std::string loggedTarget = LimitForLog(target);

    int code = 0;
    std::vector<AudioClipEntry> clips;
    {
        // The lock covers only the copying, so the logging and XML building below work on one
        // fixed code and table without holding it.
        CLockGuard guard(m_mtxAnswer);
        code = m_nResponseCode;
        clips = m_vecAudioClips;
    }

    std::string answer;
    // Becomes true only for a list request with code 200. Every other case falls through to the
    // Result document below.
    bool answered = false;
    if (EqualsNoCase(path, "/audioclip/list.cgi")) {
        // With another code, say 500, the list is withheld and the client gets a Result carrying
        // 500, though the log line still shows the clip count.
        if (code == 200) {
            answer = BuildAudioClipListXml(clips);
            answered = true;
        }
        Log(FormatString("[%s] %s %s -> %d (HTTP API list, %d clips)", client, loggedMethod.c_str(),
                         loggedTarget.c_str(), code, static_cast<int>(clips.size())));
    } else if (EqualsNoCase(path, "/audioclip/play.cgi")) {
        const std::string text = Utf8ToAnsi(body);
        AudioRequestFields fields;
        ReadAudioRequestFields(text, true, fields);
        // The name is looked up for the log line alone; an unknown clip number does not change the
        // reply.
        const std::string name = FindAudioClipName(LeadingInt(fields.strClipNo));
        Log(FormatString("[%s] %s %s -> %d (HTTP API play) DeviceID=%s TerminalKey=%s ClipNo=%s [%s]",
                         client, loggedMethod.c_str(), loggedTarget.c_str(), code,
                         LimitForLog(fields.strDeviceId).c_str(), LimitForLog(fields.strTerminalKey).c_str(),
                         LimitForLog(fields.strClipNo).c_str(), name.c_str()));
        // With no clip number found, the body itself is logged to show what the client really
        // sent.
        if (fields.strClipNo.empty())
            Log(FormatString("[%s] body: %s", client, LimitForLog(FlattenForLog(text)).c_str()));
    } else if (EqualsNoCase(path, "/audioclip/stop.cgi")) {
        const std::string text = Utf8ToAnsi(body);
        AudioRequestFields fields;
        ReadAudioRequestFields(text, false, fields);
        Log(FormatString("[%s] %s %s -> %d (HTTP API stop) DeviceID=%s TerminalKey=%s", client,
                         loggedMethod.c_str(), loggedTarget.c_str(), code,
                         LimitForLog(fields.strDeviceId).c_str(), LimitForLog(fields.strTerminalKey).c_str()));
        // Either field is enough to identify the request, so the body is logged only when both are
        // empty.
        if (fields.strDeviceId.empty() && fields.strTerminalKey.empty())
            Log(FormatString("[%s] body: %s", client, LimitForLog(FlattenForLog(text)).c_str()));
    } else {
        // An unknown path is answered with the configured code too, not with 404, and the method
        // is not checked on any path.
        Log(FormatString("[%s] %s %s -> %d (URL)", client, loggedMethod.c_str(), loggedTarget.c_str(), code));
        if (!body.empty())
            Log(FormatString("[%s] body: %s", client, LimitForLog(FlattenForLog(Utf8ToAnsi(body))).c_str()));
    }
    if (!answered)
        answer = BuildResultXml(code);

    ServerEvent event;
    event.eKind = EServerEventKind::RequestReceived;
    // The port really listened on, which differs from the configured one when that is 0.
    event.nServerPort = GetListenPort();
    event.strPeer = peerEndpoint;
    // The event takes method, target and body uncut and unconverted, unlike the log lines. It is
    // added before the reply is returned, so the journal has the request even if sending then
    // fails.
    event.strMethod = method;
    event.strTarget = target;
    event.strBody = body;
    m_journal.Add(std::move(event));

    // Converted before the header is built, because Content-Length must count the bytes sent: a
    // Hangul syllable takes 2 bytes in CP949 but 3 in UTF-8.
    const std::string utf8 = AnsiToUtf8(answer);
    // "Connection: close" matches ServeConnection, which ends every connection after its one
    // answer.
    std::string reply = FormatString("HTTP/1.1 %d %s\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                     "Content-Length: %d\r\nConnection: close\r\n\r\n",
                                     code, HttpReasonText(code).c_str(), static_cast<int>(utf8.size()));
    reply += utf8;
    return reply;
}
