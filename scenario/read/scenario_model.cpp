/*
 * Gives the scenario's enumerations their written key words and answers questions about a scenario
 * that has already been read. The two collecting functions walk the servers and steps in file
 * order and change nothing. A step carries the settings of every kind side by side, so both look
 * at eKind before they read a kind's own settings.
 */
#include "scenario/read/scenario_model.h"

const char* BoundFigureName(EBoundFigure figure)
{
    switch (figure) {
    case EBoundFigure::SuccessRate:
        return "success_rate";
    case EBoundFigure::P50:
        return "p50";
    case EBoundFigure::P90:
        return "p90";
    case EBoundFigure::P99:
        return "p99";
    case EBoundFigure::Max:
        return "max";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators points here when a figure is added.
    return "max";
}

const char* ScenarioStepKindName(EScenarioStepKind kind)
{
    switch (kind) {
    case EScenarioStepKind::Send:
        return "send";
    case EScenarioStepKind::Push:
        return "push";
    case EScenarioStepKind::ExpectClients:
        return "expect_clients";
    case EScenarioStepKind::ExpectFrame:
        return "expect_frame";
    case EScenarioStepKind::ExpectRequest:
        return "expect_request";
    case EScenarioStepKind::Wait:
        return "wait";
    case EScenarioStepKind::Http:
        return "http";
    case EScenarioStepKind::ServerFault:
        return "server_fault";
    }
    return "step";
}

std::string DescribeStepServer(const ServerStepSpec& serverStep)
{
    return serverStep.strServer +
           (serverStep.optPort ? " port " + std::to_string(*serverStep.optPort) : std::string());
}

std::vector<RunFile> ScenarioInputFiles(const Scenario& scenario)
{
    std::vector<RunFile> files;
    if (scenario.strFile != kScenarioFromStandardInput)
        files.push_back(RunFile{"the scenario file", scenario.strFile});
    for (const ScenarioServer& server : scenario.vecServers) {
        // Certificate and key are tested separately, as an empty path means the key was not given.
        if (!server.strTlsCertFile.empty())
            files.push_back(RunFile{"the tls_cert of server " + server.strName, server.strTlsCertFile});
        if (!server.strTlsKeyFile.empty())
            files.push_back(RunFile{"the tls_key of server " + server.strName, server.strTlsKeyFile});
    }
    for (const ScenarioStep& step : scenario.vecSteps) {
        if (step.eKind == EScenarioStepKind::Send && !step.send.strCaCertFile.empty())
            files.push_back(RunFile{"the cacert of step " + step.strName, step.send.strCaCertFile});
        if (step.eKind == EScenarioStepKind::Http && !step.http.strCaCertFile.empty())
            files.push_back(RunFile{"the cacert of step " + step.strName, step.http.strCaCertFile});
    }
    return files;
}

bool ScenarioUsesPassword(const Scenario& scenario)
{
    for (const ScenarioStep& step : scenario.vecSteps) {
        // A send step counts only when it raises an HTTP alarm, while an http step counts with any
        // authentication other than None.
        if (step.eKind == EScenarioStepKind::Send && step.send.eKind == EAlarmKind::Http)
            return true;
        if (step.eKind == EScenarioStepKind::Http && step.http.eAuth != EHttpAuthKind::None)
            return true;
    }
    return false;
}
