/*
 * Maps each step kind to the fixed word that names it; a value outside the listed kinds yields
 * "step", so the result is never null.
 */
#include "scenario/scenario_model.h"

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
    }
    return "step";
}
