#pragma once
// The scenario file as the runner uses it: servers to start, then steps in order. Typed and
// complete: kinds are enumerations, every default is filled in when the file is read (the runner
// never asks whether a key was written), and every server and step keeps its place in the file.
// Every text here is UTF-8 as the file holds it, variables already filled in; the runner converts
// to CP949 where it hands text to the core's emulators. Plain data; built by LoadScenarioFile.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "config/output_file.h"
#include "emulators/idm_networks.h"
#include "load/repeat_plan.h"
#include "scenario/read/http_step_model.h"

class CFaultPlan;

// Where a node sits in its file: the file as given, line and column counted from 1 (0: unknown).
struct ScenarioPos {
    std::string strFile;
    int nLine = 0;
    int nColumn = 0;
};

enum class EScenarioServerKind { NewSol, AudioClips };

// One server the scenario plays: a NewSol bell or an audio-clip server.
struct ScenarioServer {
    std::string strName;             // unique in the file
    EScenarioServerKind eKind = EScenarioServerKind::NewSol;
    uint16_t nPort = 0;              // 0: the system picks one
    uint32_t nPortCount = 1;         // more than one: one bell per port nPort .. nPort + count - 1
    std::string strClips;            // audio-clip servers: "1=Fire|3=Warning"
    int nCode = 200;                 // audio-clip servers: the status every answer carries
    std::string strTlsCertFile;      // audio-clip servers: HTTPS with this certificate and key
    std::string strTlsKeyFile;       // (both or neither); empty: plain HTTP
    std::shared_ptr<const CFaultPlan> pFaults; // the frames or answers it misbehaves in from
                                               // the start; null: none
    ScenarioPos pos;
};

enum class EScenarioStepKind { Send, Push, ExpectClients, ExpectFrame, ExpectRequest, Wait, Http, ServerFault };

// A figure of a repeated send a step bounds: success_rate, p50, p90, p99 or max.
enum class EBoundFigure { SuccessRate, P50, P90, P99, Max };
enum class EFigureCompare { AtLeast, Above, AtMost, Below }; // >=, >, <=, <

struct FigureBound {
    EBoundFigure eFigure = EBoundFigure::SuccessRate;
    EFigureCompare eCompare = EFigureCompare::AtLeast;
    double nPercent = 0.0;                   // success_rate: 0..100
    std::chrono::nanoseconds durLimit{0};       // latencies
    std::string strText;                     // as written (">= 99%"), for reports
};

// What a send step checks about its exchange. Unset checks are not made.
struct SendExpectation {
    bool bOk = true;                         // whether the exchange must succeed
    std::optional<std::string> optAnswerContains; // the VMS's answer (IDM text, HTTP status line
                                                  // and body) holds this
    int nStatus = 0;                         // final HTTP status; 0: not checked
    std::optional<std::chrono::milliseconds> optMaxLatency; // bound of the alarm's latency
                                                            // (AlarmResult::durLatency)
    std::vector<FigureBound> vecFigures;        // repeated steps only
};

// One alarm raised as "kestrune-cli send KIND" raises it.
struct SendSpec {
    EAlarmKind eKind = EAlarmKind::Idm;
    std::string strHost;
    uint16_t nPort = 0;
    std::string strCamera;    // as written; a number 0..65535 for idm, itg and twowins
    std::string strSource;    // local address to bind; empty: any
    // HTTP bell only; what the step leaves out holds the window's defaults (in UTF-8).
    std::string strLogin, strDeviceId, strTerminalKey, strTerminalName, strPreset, strDescription;
    int nEventType = 0;       // 1 or 2
    bool bTls = false;        // over HTTPS
    bool bInsecure = false;   // without checking the VMS's certificate
    std::string strCaCertFile; // CA file to check it against; empty: the system's store
    EIdmAnswerWait eAnswerWait = EIdmAnswerWait::Full; // idm only: how each answer wait ends
    std::string strPasswordEnv; // the environment variable that holds the password; empty: the
                                // CLI's own variable, else the default password
    SendExpectation expect;
    std::shared_ptr<const CFaultPlan> pFaults; // built for the kind; null: the exchange as ever
    RepeatPlan repeat;       // from count, duration, rate, interval, concurrency and the camera
                             // and source ranges; bRepeated false: one alarm
};

// A NewSol frame type an expectation waits for.
constexpr int kAnyFrameType = -1;

// The server steps (push, expect_clients, expect_frame, expect_request) and waits.
struct ServerStepSpec {
    std::string strServer;   // a name from the servers list
    size_t nServer = 0;      // its index there
    std::optional<uint16_t> optPort;  // narrowed to the bell on this port of the server's range
    std::optional<int32_t> optCamera; // push: the camera raised (always set); expect_frame: only
                                      // frames of this camera
    int nCount = 1;          // expect_clients
    int nFrameType = kAnyFrameType; // expect_frame: 0..255
    // expect_request; empty: any
    std::string strMethod, strPath, strBodyContains, strQueryContains;
    std::chrono::milliseconds durWithin{0}; // bound of the expectation's wait
};

struct ScenarioStep {
    std::string strName;
    EScenarioStepKind eKind = EScenarioStepKind::Wait;
    ScenarioPos pos;
    SendSpec send;                       // Send
    ServerStepSpec server;               // Push and the expectations
    std::chrono::milliseconds durWait{0};   // Wait
    HttpStepSpec http;                   // Http
    std::shared_ptr<const CFaultPlan> pServerFaults; // ServerFault: the server's faults from now
                                                     // on (built for its kind); null: none
};

// The file name that reads a scenario from standard input.
constexpr const char* kScenarioFromStandardInput = "-";

struct Scenario {
    std::string strName;   // suite name; default: the file's name without its extension
    std::string strFile;   // the path it was read from, as given
    std::vector<ScenarioServer> vecServers;
    std::vector<ScenarioStep> vecSteps;
};

// The server a step names, with the port when the step is narrowed to one: "bells port 33001".
std::string DescribeStepServer(const ServerStepSpec& serverStep);

// The key a bounded figure is written with under expect: "success_rate", "p50", ...
const char* BoundFigureName(EBoundFigure figure);

// The key a step kind is written with: "send", "push", "expect_clients", ...
const char* ScenarioStepKindName(EScenarioStepKind kind);

// The files a run of the scenario reads: the scenario file itself (unless it came from standard
// input) and every certificate, key and CA file it names, each with the key that named it, so the
// run's outputs can be checked against them (CheckRunOutputs).
std::vector<RunFile> ScenarioInputFiles(const Scenario& scenario);

// True when a step sends as the HTTP bell, whose password then crosses the network and may come
// back in an answer.
bool ScenarioUsesPassword(const Scenario& scenario);
