/*
 * Serves the bells over HTTP. Start applies the token rule, registers the routes, binds the port,
 * loads the registry and gives the listening loop its own thread. A request passes the token
 * check, then its route reads the body, asks the registry, a bell or the run book, and answers
 * with JSON or a problem document. Bell changes, run news and log lines also go to the event hub,
 * which feeds the open event streams. The handlers hold plain references to objects CServiceApi
 * owns, so Stop must end the listening thread before those objects go.
 */
#include "service/api_server.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "alarm/alarm_exchange.h"
#include "config/encoding.h"
#include "config/number_text.h"
#include "emulators/alarm_failure.h"
#include "service/access_token.h"
#include "service/bell_registry.h"
#include "service/dashboard_files.h"
#include "service/event_hub.h"
#include "service/openapi_document.h"
#include "service/problem_document.h"
#include "service/request_body.h"
#include "service/run_book.h"
#include "service/scenario_adapter.h"
#include "service/service_bell.h"
#include "service/service_limits.h"
#include "service/service_log.h"
#include "service/service_metrics.h"

namespace {

using Json = nlohmann::json;

// Bytes that are not valid UTF-8 become the replacement character; with the library's default
// handler dump would throw on them. The text has no line breaks, which the event stream relies on,
// since a line break would end a data field early.
std::string JsonText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SendJson(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// A problem text decides first, whatever the status is. A 204 goes out without a body, so
// answer.body is left unread there.
void SendAnswer(httplib::Response& res, const RegistryAnswer& answer)
{
    if (!answer.strProblem.empty())
        SetProblem(res, answer.nStatus, answer.strProblem);
    else if (answer.nStatus == 204)
        res.status = 204;
    else
        SendJson(res, answer.nStatus, answer.body);
}

// Reads the body with the API's limits; false after answering with the problem.
bool ReadBody(const httplib::Request& req, httplib::Response& res, Json& body,
              size_t limit = kMaxRequestBodyBytes)
{
    // ReadRequestBody reports success as status 0; any other value is the HTTP status to answer
    // with. A caller that gets false must return at once, because the answer is already set.
    std::string problem;
    const int status = ReadRequestBody(req.body, limit, true, body, problem);
    if (status == 0)
        return true;
    SetProblem(res, status, problem);
    return false;
}

// The JSON text of member key of the object in body, its objects' members in the order written;
// empty when body is no such object. For a caller that read body already and knows it is JSON.
std::string OrderedMemberText(const std::string& body, const char* key)
{
    // Json sorts an object's members by name, so {"b":1,"a":2} would come back with a first;
    // ordered_json keeps b first. With exceptions turned off, a text that does not parse gives a
    // discarded value, which is no object and so ends in the empty string.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(body, nullptr, false);
    if (!document.is_object() || !document.contains(key))
        return std::string();
    return document[key].dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The bell a route names; null after answering 404.
std::shared_ptr<CServiceBell> FindBell(CBellRegistry& registry, const httplib::Request& req,
                                       httplib::Response& res)
{
    // The shared pointer keeps the bell alive until the handler is done with it, even if another
    // request removes it from the registry meanwhile.
    auto pBell = registry.Find(req.matches[1]);
    if (!pBell)
        SetProblem(res, 404, "no bell has the id '" + std::string(req.matches[1]) + "'");
    return pBell;
}

// The keys ok, failure, duration_ms, latency_ms and lines are present in every outcome, with
// failure null on success. The keys detail and http_status appear only when the exchange supplied
// them, so a reader has to treat them as optional.
Json AlarmOutcome(const AlarmResult& result, const std::vector<std::string>& lines)
{
    using Ms = std::chrono::duration<double, std::milli>;
    Json outcome{{"ok", result.bOk},
                 {"failure", result.bOk ? Json() : Json(AlarmFailureName(result.eFailure))},
                 {"duration_ms", Ms(result.durExchange).count()},
                 {"latency_ms", Ms(result.durLatency).count()},
                 {"lines", lines}};
    if (!result.strFailureDetail.empty())
        outcome["detail"] = result.strFailureDetail;
    if (result.nHttpStatus != 0)
        outcome["http_status"] = result.nHttpStatus;
    return outcome;
}

// The keys of a client bell's alarm that ask for more than one alarm (or another camera or
// source), as the repeat-plan builder takes them.
const char* const kRepeatKeys[] = {"count", "duration", "rate", "interval", "concurrency", "source", "camera"};

// One alarm of a client bell: the exchange every front end runs, its lines gathered for the
// answer as they go to the log. With repeat keys, a run of the load engine: 201 with its id.
void RaiseClientAlarm(CServiceBell& bell, CServiceLog& log, CServiceMetrics& metrics, CRunBook& runs,
                      const Json& body, httplib::Response& res)
{
    // A copy, so the rest of the request works on one set of settings. The bell's own camera is
    // the starting value, and a "camera" key in the body replaces it for this request alone.
    const BellDefinition definition = bell.Definition();
    RepeatFields fields;
    fields.strCamera = definition.alarm.strCamera;
    fields.bNumberCamera = IsNumberCameraKind(definition.alarm.eKind);
    for (const auto& item : body.items()) {
        const std::string& key = item.key();
        if (std::find(std::begin(kRepeatKeys), std::end(kRepeatKeys), key) == std::end(kRepeatKeys)) {
            SetProblem(res, 400, "the alarm of a bell of kind " + std::string(BellKindName(definition.eKind)) +
                                     " takes no key '" + key + "'");
            return;
        }
        // Numbers and texts are brought to one form, so 5 and "5" reach the plan builder alike. A
        // fraction has to be written as a text: 0.5 is refused here, while "0.5" is passed on for
        // the builder to judge.
        std::string text;
        if (item.value().is_string())
            text = item.value().get<std::string>();
        else if (item.value().is_number_integer() || item.value().is_number_unsigned())
            text = item.value().dump();
        else {
            SetProblem(res, 400, "'" + key + "' takes a number or a text");
            return;
        }
        // The last branch needs no test of its own: the check against kRepeatKeys has left
        // "source" as the only key still possible. A key added to that list needs a branch here,
        // or its value would land in optSource.
        if (key == "camera")
            fields.strCamera = Utf8ToAnsi(text);
        else if (key == "count")
            fields.optCount = text;
        else if (key == "duration")
            fields.optDuration = text;
        else if (key == "rate")
            fields.optRate = text;
        else if (key == "interval")
            fields.optInterval = text;
        else if (key == "concurrency")
            fields.optConcurrency = text;
        else
            fields.optSource = text;
    }
    // The builder checks the values together, also when the body gave none of them. Only the first
    // problem is answered, so a false return has to come with at least one entry in problems. The
    // text is turned back into UTF-8 for the JSON answer.
    RepeatPlan plan;
    std::vector<RepeatProblem> problems;
    if (!BuildRepeatPlan(fields, "", plan, problems)) {
        SetProblem(res, 400, AnsiToUtf8(problems.front().strText));
        return;
    }
    AlarmRequest request = definition.alarm;
    request.strCamera = fields.strCamera;
    request.pFaults = definition.pFaults; // a repeat numbers its own alarms from 1
    // A repeated plan leaves here before the bell's own alarm number is drawn, so a load run does
    // not advance the count that single alarms use.
    if (plan.bRepeated) {
        const std::string id = runs.StartRepeat(bell.Id(), BellKindName(definition.eKind), request, plan);
        res.set_header("Location", "/api/v1/runs/" + id);
        SendJson(res, 201, runs.Describe(id));
        return;
    }
    // A single alarm takes the entry at index 0 of the source range. Its number comes from the
    // bell, so the count goes on from one request to the next.
    request.strSource = AddressRangeValue(plan.sources, 0);
    request.nAlarmNumber = bell.NextAlarmNumber();
    // The capture has to exist before the exchange starts, since it gathers the lines logged while
    // it is alive; Lines() is read once the exchange has returned.
    CServiceLog::CLineCapture capture;
    const AlarmResult result = RunAlarmExchange(request, &log);
    metrics.CountAlarm(BellKindName(definition.eKind), result.bOk, result.durExchange);
    // The status is 200 even when the alarm failed: the request itself was carried out, and "ok"
    // and "failure" tell how the alarm went.
    SendJson(res, 200, AlarmOutcome(result, capture.Lines()));
}

// A NewSol push: {"camera": N} to every client, or to one port's or one client's.
void RaiseNewSolAlarm(CServiceBell& bell, CServiceMetrics& metrics, const Json& body, httplib::Response& res)
{
    for (const auto& item : body.items()) {
        if (item.key() != "camera" && item.key() != "client" && item.key() != "port") {
            SetProblem(res, 400, "the alarm of a bell of kind newsol takes no key '" + item.key() + "'");
            return;
        }
    }
    // The limits are those of int32_t because the value is cast to that type for the push:
    // 2147483647 passes, 2147483648 is refused. A fraction such as 1.5 is no integer and is
    // refused too.
    const auto camera = body.find("camera");
    if (camera == body.end() || !camera->is_number_integer() ||
        camera->get<long long>() < std::numeric_limits<int32_t>::min() ||
        camera->get<long long>() > std::numeric_limits<int32_t>::max()) {
        SetProblem(res, 400, "the alarm of a newsol bell needs 'camera', a whole number from "
                             "-2147483648 to 2147483647");
        return;
    }
    // 0 stands for "no port given". It cannot clash with a caller's choice, because a given port
    // must lie from 1 to 65535.
    uint16_t port = 0;
    const auto portKey = body.find("port");
    if (portKey != body.end()) {
        if (!portKey->is_number_integer() || portKey->get<long long>() < 1 || portKey->get<long long>() > 65535) {
            SetProblem(res, 400, "'port' takes a whole number from 1 to 65535");
            return;
        }
        port = static_cast<uint16_t>(portKey->get<long long>());
    }
    std::string client;
    const auto clientKey = body.find("client");
    if (clientKey != body.end()) {
        // A client may be named by number or by text: 7 and "7" select the same one. An empty
        // string is what the push gets when the key is missing.
        if (clientKey->is_number_integer())
            client = clientKey->dump();
        else if (clientKey->is_string())
            client = clientKey->get<std::string>();
        else {
            SetProblem(res, 400, "'client' takes a client as GET .../clients names it");
            return;
        }
    }
    NewSolPushOutcome outcome;
    std::string problem;
    CServiceLog::CLineCapture capture;
    const auto started = std::chrono::steady_clock::now();
    // A refused push is told apart by the state of the bell: on a running bell the named target
    // was not found, 404; on a stopped one the request conflicts with its state, 409. Refused
    // pushes return before the metrics are touched.
    if (!bell.PushNewSol(static_cast<int32_t>(camera->get<long long>()), port, client, outcome, problem)) {
        SetProblem(res, bell.IsRunning() ? 404 : 409, problem);
        return;
    }
    // One queued push is enough for success: 2 queued and 1 too slow gives ok true. With nothing
    // queued the alarm counts as failed, yet the answer is still 200 with the counts in it.
    metrics.CountAlarm("newsol", outcome.nQueued > 0, std::chrono::steady_clock::now() - started);
    SendJson(res, 200,
             Json{{"ok", outcome.nQueued > 0},
                  {"queued", outcome.nQueued},
                  {"too_slow", outcome.nTooSlow},
                  {"lines", capture.Lines()}});
}

} // namespace

// The order of the members matters here. The state folder is read from m_options because options
// has been moved from by then, and a null log is replaced before the registry and the run book
// take it. The run book keeps raw pointers to the metrics and the event hub; both are declared
// before it in the class and so are destroyed after it.
CServiceApi::CServiceApi(ServiceOptions options, std::shared_ptr<CServiceLog> pLog)
    : m_options(std::move(options)),
      m_pLog(pLog ? std::move(pLog) : std::make_shared<CServiceLog>(nullptr)),
      m_pRegistry(std::make_unique<CBellRegistry>(m_options.strStateFolder, m_pLog)),
      m_pEvents(std::make_unique<CEventHub>()), m_pMetrics(std::make_unique<CServiceMetrics>()),
      m_pRuns(std::make_unique<CRunBook>(m_pLog, m_pMetrics.get(),
                                         [pEvents = m_pEvents.get()](const std::string& data) {
                                             pEvents->Publish("run", data);
                                         })),
      m_pServer(std::make_unique<httplib::Server>())
{
}

// Also right for an object whose Start failed or was not called: Stop joins the thread only if
// there is one.
CServiceApi::~CServiceApi() { Stop(); }

bool CServiceApi::Start(std::string& problem)
{
    if (!m_options.strToken.empty() || !IsLoopbackAddress(m_options.strAddress)) {
        if (m_options.strToken.empty()) {
            problem = "listening on " + m_options.strAddress + " needs --token-file";
            return false;
        }
    }
    // The handlers are registered before the listening thread exists, so no request can meet a
    // half-filled route table. A second Start would register them all again.
    AddRoutes();
    AddBellRoutes();
    AddRunRoutes();
    if (m_pLog) {
        // The listener takes the hub's plain pointer, not this object. The log is shared and may
        // outlive the API, which is why Stop has to take the listener off again.
        CEventHub* pEvents = m_pEvents.get();
        m_pLog->SetListener([pEvents](const std::string& line) {
            pEvents->Publish("log", JsonText(Json{{"line", line}}));
        });
    }
    // The two ways of binding are brought to one result, the port number or -1. With nPort 8600
    // the outcome is 8600 or -1; with nPort 0 it is whatever port the system gave.
    int port = m_options.nPort == 0 ? m_pServer->bind_to_any_port(m_options.strAddress)
                                    : (m_pServer->bind_to_port(m_options.strAddress, m_options.nPort)
                                           ? m_options.nPort
                                           : -1);
    if (port <= 0) {
        problem = "cannot listen on " + m_options.strAddress + ":" + std::to_string(m_options.nPort) +
                  " (the address is not this machine's or the port is in use)";
        return false;
    }
    // The state is loaded only once the address is held, so a failed bind returns before this
    // step. It also comes before the listening starts, so the first request already finds the
    // loaded bells.
    m_pRegistry->Load();
    m_nPort = static_cast<uint16_t>(port);
    // listen_after_bind blocks until the server is stopped, hence the thread of its own. It works
    // on this object, so the thread must be joined before the object ends.
    m_hListenThread = std::thread([this] { m_pServer->listen_after_bind(); });
    // The server's stop only ends a loop that is already running: a Stop that came before the
    // thread entered it would leave the thread listening and the join waiting for ever. The loop
    // marks itself running before anything else it does.
    while (!m_pServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void CServiceApi::Stop()
{
    // The streams end first: the server's stop waits for every request in progress.
    m_pEvents->Close();
    // After the first Stop the thread is no longer joinable, so a second call skips the server.
    if (m_hListenThread.joinable()) {
        m_pServer->stop();
        m_hListenThread.join();
    }
    // This waits until the join is done: from then on no route can start another run or bell
    // behind the cancelling. Runs are cancelled before the bells are stopped.
    m_pRuns->CancelAll();
    m_pRegistry->StopAll();
    if (m_pLog)
        m_pLog->SetListener(nullptr);
}

void CServiceApi::AddRoutes()
{
    httplib::Server& server = *m_pServer;
    CBellRegistry& registry = *m_pRegistry;
    server.set_keep_alive_timeout(kApiKeepAliveSeconds);
    // An answer goes out in more than one write (headers, then body): without this a client's
    // delayed acknowledgement holds the body back by tens of milliseconds.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(kApiReadTimeoutSeconds, 0);
    // Bodies past the largest any route takes are refused while being read; each route then
    // holds its own, smaller limit.
    server.set_payload_max_length(kMaxScenarioBodyBytes);
    // The server takes ownership of the pool. A connection holds one of its threads while it is
    // served, and an open event stream does so for as long as it lasts, so kApiThreads also bounds
    // how many streams and requests fit side by side.
    server.new_task_queue = [] { return new httplib::ThreadPool(kApiThreads); };

    const std::string token = m_options.strToken;
    // Unhandled lets the request go on to its route, Handled ends it with the answer set here. The
    // rfind from position 0 is a test for the prefix: GET /dashboard/index.html passes without the
    // token, while POST to the same path, /metrics and everything under /api/ need it.
    server.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
        // The page and its scripts hold nothing secret; the page then asks for the token.
        const bool page = req.method == "GET" && (req.path == "/" || req.path.rfind("/dashboard/", 0) == 0);
        if (token.empty() || req.path == "/healthz" || page)
            return httplib::Server::HandlerResponse::Unhandled;
        if (BearerMatches(req.get_header_value("Authorization"), token))
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("WWW-Authenticate", "Bearer");
        SetProblem(res, 401, "this service needs its token as \"Authorization: Bearer TOKEN\"");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The 413 text names the largest limit because only the server's own refusal gets this far
    // with an empty body; a route that holds a smaller limit has already written its own problem.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A route's own problem stays; what the server answered by itself gets a document too.
        if (res.body.empty())
            SetProblem(res, res.status,
                       res.status == 404   ? "no route answers " + req.method + " " + req.path
                       : res.status == 413 ? "the body is larger than " +
                                                 std::to_string(kMaxScenarioBodyBytes) + " bytes"
                                           : res.status == 400 ? std::string("the request could not be read (a body needs its "
                                                               "Content-Length)")
                                           : "the request was refused (" + std::to_string(res.status) + ")");
    });
    // A throw inside a handler ends only that request. The exception's own text is not passed to
    // the caller.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SetProblem(res, 500, "the request could not be handled");
    });

    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        SendJson(res, 200, Json{{"status", "ok"}});
    });
    // The folder is looked for once, when the routes are added. Without it neither "/" nor
    // /dashboard/ is served, and both end in the 404 document while the API itself works as usual.
    const std::string dashboard = FindDashboardFolder();
    if (!dashboard.empty()) {
        server.set_mount_point("/dashboard", dashboard);
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/dashboard/index.html");
        });
    }
    server.Get("/api/v1/openapi.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(OpenApiDocument(), "application/json");
    });
    CServiceMetrics& metrics = *m_pMetrics;
    CEventHub& events = *m_pEvents;
    // The text is built anew for each request from the bells the registry holds at that moment.
    // The content type is the one of the Prometheus text format.
    server.Get("/metrics", [&registry, &metrics, &events](const httplib::Request&, httplib::Response& res) {
        res.set_content(metrics.Format(registry.Bells(), events), "text/plain; version=0.0.4; charset=utf-8");
    });
    // The subscription is made in the handler, not at the first call of the provider, so events
    // published in between are not missed. The provider holds it, so it lasts as long as the
    // response does. The server calls the provider again and again until it signals done or
    // returns false.
    server.Get("/api/v1/events", [&events](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<CEventHub::CSubscription> pSubscription = events.Subscribe();
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream", [pSubscription](size_t, httplib::DataSink& sink) {
                std::vector<ServiceEvent> batch;
                uint64_t lost = 0;
                // A false return means the subscription has ended, as when Stop closes the hub.
                // done() then closes the chunked body properly, and the worker thread is free for
                // the server's stop.
                if (!pSubscription->Next(kEventStreamKeepAliveMs, batch, lost, kEventStreamGatherMs)) {
                    sink.done();
                    return true;
                }
                std::string text;
                // The reader learns what it missed before what follows the gap.
                if (lost != 0)
                    text += "event: lost\ndata: " + JsonText(Json{{"lost", lost}}) + "\n\n";
                for (const ServiceEvent& event : batch)
                    text.append("event: ").append(event.strName).append("\ndata: ").append(event.strData).append("\n\n");
                // A wait that brought no event still writes something: a line starting with a
                // colon is a comment that event stream readers skip. The write also shows whether
                // the client is still there; when it fails, the false result ends the stream.
                if (text.empty())
                    text = ": still here\n\n";
                return sink.write(text.data(), text.size());
            });
    });
}

void CServiceApi::AddBellRoutes()
{
    httplib::Server& server = *m_pServer;
    CBellRegistry& registry = *m_pRegistry;
    CServiceLog& log = *m_pLog;
    CServiceMetrics& metrics = *m_pMetrics;
    CEventHub& events = *m_pEvents;
    CRunBook& runs = *m_pRuns;
    // Every change of a bell goes to the event stream with the bell as it now is.
    const auto announce = [&events](const char* change, const std::string& id, const RegistryAnswer& answer) {
        // A refused change publishes nothing, so the handlers can call this without looking at the
        // answer first. They must capture announce by value, since it is a local of AddBellRoutes
        // and the handlers run long after that has returned.
        if (answer.strProblem.empty())
            events.Publish("bell", JsonText(Json{{"change", change}, {"id", id}, {"bell", answer.body}}));
    };
    server.Get("/api/v1/bells", [&registry](const httplib::Request&, httplib::Response& res) {
        SendJson(res, 200, registry.List());
    });
    server.Post("/api/v1/bells", [&registry, announce](const httplib::Request& req, httplib::Response& res) {
        Json body;
        if (!ReadBody(req, res, body))
            return;
        const RegistryAnswer answer = registry.Create(body);
        // Only a created bell has an id to point to, so Location and the event depend on the 201.
        // The event goes out before the answer: a stream reader may learn of the bell before its
        // creator does.
        if (answer.nStatus == 201) {
            const std::string id = answer.body.value("id", std::string());
            res.set_header("Location", "/api/v1/bells/" + id);
            announce("created", id, answer);
        }
        SendAnswer(res, answer);
    });
    // The id pattern stops at a slash and has to match the whole path, so /api/v1/bells/x/journal
    // does not end up here.
    server.Get(R"(/api/v1/bells/([^/]+))", [&registry](const httplib::Request& req, httplib::Response& res) {
        if (auto pBell = FindBell(registry, req, res))
            SendJson(res, 200, pBell->Describe());
    });
    server.Patch(R"(/api/v1/bells/([^/]+))", [&registry, announce](const httplib::Request& req, httplib::Response& res) {
        Json body;
        if (!ReadBody(req, res, body))
            return;
        const RegistryAnswer answer = registry.Patch(req.matches[1], body);
        announce("changed", req.matches[1], answer);
        SendAnswer(res, answer);
    });
    server.Delete(R"(/api/v1/bells/([^/]+))", [&registry, announce](const httplib::Request& req, httplib::Response& res) {
        const RegistryAnswer answer = registry.Remove(req.matches[1]);
        announce("deleted", req.matches[1], answer);
        SendAnswer(res, answer);
    });
    server.Post(R"(/api/v1/bells/([^/]+)/(start|stop))",
                [&registry, announce](const httplib::Request& req, httplib::Response& res) {
                    // The pattern admits only the words start and stop, so whatever is not "start"
                    // is "stop".
                    const bool start = req.matches[2] == "start";
                    const RegistryAnswer answer = registry.SetRunning(req.matches[1], start);
                    announce(start ? "started" : "stopped", req.matches[1], answer);
                    SendAnswer(res, answer);
                });
    server.Post(R"(/api/v1/bells/([^/]+)/alarm)",
                [&registry, &log, &metrics, &runs](const httplib::Request& req, httplib::Response& res) {
                    auto pBell = FindBell(registry, req, res);
                    Json body;
                    // The body is read only if the bell was found. Either failure has already
                    // written its answer, so a plain return is enough.
                    if (!pBell || !ReadBody(req, res, body))
                        return;
                    const EBellKind kind = pBell->Kind();
                    // The two server kinds are picked out first; the kinds that remain are
                    // clients, which connect out and run an exchange. A new server kind needs its
                    // own branch here.
                    if (kind == EBellKind::NewSol)
                        RaiseNewSolAlarm(*pBell, metrics, body, res);
                    else if (kind == EBellKind::AudioClips)
                        SetProblem(res, 409, "an audioclips bell raises no alarm; the VMS calls it");
                    else
                        RaiseClientAlarm(*pBell, log, metrics, runs, body, res);
                });
    server.Get(R"(/api/v1/bells/([^/]+)/clients)",
               [&registry](const httplib::Request& req, httplib::Response& res) {
                   auto pBell = FindBell(registry, req, res);
                   if (!pBell)
                       return;
                   // The bell exists but has the wrong kind, hence 409 and not the 404 FindBell
                   // gives for an unknown id.
                   if (pBell->Kind() != EBellKind::NewSol)
                       SetProblem(res, 409, "only a newsol bell has VMS clients");
                   else
                       SendJson(res, 200, pBell->Clients());
               });
    server.Delete(R"(/api/v1/bells/([^/]+)/clients/([^/]+))",
                  [&registry](const httplib::Request& req, httplib::Response& res) {
                      auto pBell = FindBell(registry, req, res);
                      if (!pBell)
                          return;
                      if (pBell->DropClient(req.matches[2]))
                          res.status = 204;
                      else
                          SetProblem(res, 404, "no VMS client '" + std::string(req.matches[2]) +
                                                   "' is connected to the bell");
                  });
    server.Get(R"(/api/v1/bells/([^/]+)/journal)",
               [&registry](const httplib::Request& req, httplib::Response& res) {
                   auto pBell = FindBell(registry, req, res);
                   if (!pBell)
                       return;
                   // Without the parameter the journal is read from 0. The upper limit is that of
                   // long long, so the cast to uint64_t below cannot change a value; since=-1 is
                   // refused with 400.
                   long long since = 0;
                   if (req.has_param("since") &&
                       !ParseInteger(req.get_param_value("since"), 0, std::numeric_limits<long long>::max(), since)) {
                       SetProblem(res, 400, "'since' takes a whole number from 0 up");
                       return;
                   }
                   SendJson(res, 200, pBell->Journal(static_cast<uint64_t>(since)));
               });
}

void CServiceApi::AddRunRoutes()
{
    httplib::Server& server = *m_pServer;
    CRunBook& runs = *m_pRuns;
    CServiceLog& log = *m_pLog;
    // The same two handlers serve /runs and /scenarios/runs. The id alone finds the run, whichever
    // of the two paths it is asked under.
    const auto describe = [&runs](const httplib::Request& req, httplib::Response& res) {
        const Json view = runs.Describe(req.matches[1]);
        if (view.is_null())
            SetProblem(res, 404, "no run has the id '" + std::string(req.matches[1]) + "'");
        else
            SendJson(res, 200, view);
    };
    const auto cancel = [&runs](const httplib::Request& req, httplib::Response& res) {
        if (!runs.Cancel(req.matches[1]))
            SetProblem(res, 404, "no run has the id '" + std::string(req.matches[1]) + "'");
        else
            SendJson(res, 200, runs.Describe(req.matches[1]));
    };
    server.Get(R"(/api/v1/runs/([^/]+))", describe);
    server.Post(R"(/api/v1/runs/([^/]+)/cancel)", cancel);
    server.Get(R"(/api/v1/scenarios/runs/([^/]+))", describe);
    server.Post(R"(/api/v1/scenarios/runs/([^/]+)/cancel)", cancel);
    server.Get(R"(/api/v1/scenarios/runs/([^/]+)/junit)", [&runs](const httplib::Request& req, httplib::Response& res) {
        std::string xml;
        // Three outcomes: false is an unknown scenario run, true with an empty text is a run still
        // going, true with a text is the finished report.
        if (!runs.JUnit(req.matches[1], xml))
            SetProblem(res, 404, "no scenario run has the id '" + std::string(req.matches[1]) + "'");
        else if (xml.empty())
            SetProblem(res, 409, "the run has not finished yet");
        else
            res.set_content(xml, "application/xml");
    });
    server.Post("/api/v1/scenarios/runs", [&runs, &log](const httplib::Request& req, httplib::Response& res) {
        Json body;
        if (!ReadBody(req, res, body, kMaxScenarioBodyBytes))
            return;
        for (const auto& item : body.items()) {
            if (item.key() != "scenario" && item.key() != "vars" && item.key() != "data") {
                SetProblem(res, 400, "a scenario run takes no key '" + item.key() + "'");
                return;
            }
        }
        const auto text = body.find("scenario");
        if (text == body.end() || !text->is_string()) {
            SetProblem(res, 400, "a scenario run needs 'scenario', the scenario file's text");
            return;
        }
        std::map<std::string, std::string> vars;
        const auto given = body.find("vars");
        // A number is kept as its JSON text, so 5 and "5" fill in the same. True, false, null,
        // lists and objects are refused, each with the name of the variable.
        if (given != body.end()) {
            if (!given->is_object()) {
                SetProblem(res, 400, "'vars' takes an object of NAME: value");
                return;
            }
            for (const auto& item : given->items()) {
                if (!item.value().is_string() && !item.value().is_number()) {
                    SetProblem(res, 400, "'vars' value '" + item.key() + "' takes a text or a number");
                    return;
                }
                // Kept in UTF-8 like the file's own text and run --var: the send steps turn
                // the filled values into the bells' code page once, on their way out.
                vars[item.key()] = item.value().is_string() ? item.value().get<std::string>()
                                                            : item.value().dump();
            }
        }
        // 'data' runs the scenario once per row, as kestrune-cli run --data does; an empty list is
        // no table. The rows are read in the order they were written (the first value names a row),
        // which the body as parsed above no longer keeps.
        const auto data = body.find("data");
        // Anything but an empty list counts as a table, even a value of the wrong type; that is
        // left for CreatePerRow to judge.
        const bool perRow = data != body.end() && !(data->is_array() && data->empty());
        std::vector<std::string> problems;
        auto pJob = perRow ? CScenarioJob::CreatePerRow(text->get<std::string>(), "scenario.yaml", vars,
                                                        OrderedMemberText(req.body, "data"), &log, problems)
                           : CScenarioJob::Create(text->get<std::string>(), "scenario.yaml", vars, &log, {}, problems);
        // No job means the scenario was refused. Unlike the alarm route, this one answers with all
        // the problems, joined by "; ", so a scenario's author can see them in one go.
        if (!pJob) {
            std::string detail;
            for (const std::string& problem : problems)
                detail += (detail.empty() ? "" : "; ") + AnsiToUtf8(problem);
            SetProblem(res, 400, detail);
            return;
        }
        // The run book takes over the job here, so pJob must not be used after this line.
        const std::string id = runs.StartScenario(std::move(pJob));
        res.set_header("Location", "/api/v1/scenarios/runs/" + id);
        SendJson(res, 201, runs.Describe(id));
    });
}
