#pragma once
// Checking an HTTP answer against a step's expectations and taking its captures. Pure functions
// over the answer; any thread.

#include <string>
#include <vector>

#include "http/http_request.h"
#include "scenario/read/http_step_model.h"
#include "scenario/run/step_result.h"

// One observation per expectation that does not hold, each with what was expected and what was
// seen (worded by scenario/report/step_text.h: "/events/0/camera: expected 7, seen 12"); empty
// when all hold. JSON expectations on a body that is not JSON give one observation of kind NotJson
// with the body's first bytes.
std::vector<CheckObservation> CheckHttpAnswer(const HttpExpectation& expect, const HttpAnswer& answer);

// The captures' values from answer, in order. False with failure naming the first capture that
// found nothing (worded "capture event_id: /events/0/id: nothing there").
bool TakeHttpCaptures(const std::vector<HttpCapture>& captures, const HttpAnswer& answer,
                      std::vector<CapturedValue>& values, CheckObservation& failure);
