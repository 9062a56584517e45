#pragma once
// Checking an HTTP answer against a step's expectations and taking its captures. Pure functions
// over the answer; any thread.

#include <string>
#include <vector>

#include "http/http_request.h"
#include "scenario/read/http_step_model.h"
#include "scenario/run/step_result.h"

// One line per expectation that does not hold, each saying what was expected and what was seen
// ("/events/0/camera: expected 7, seen 12", "status: expected 200, seen 404"); empty when all
// hold. A JSON expectation on a body that is not JSON gives one line "not JSON: " and the first
// bytes.
std::vector<std::string> CheckHttpAnswer(const HttpExpectation& expect, const HttpAnswer& answer);

// The captures' values from answer, in order. False with failure naming the first capture that
// found nothing ("capture event_id: /events/0/id: nothing there").
bool TakeHttpCaptures(const std::vector<HttpCapture>& captures, const HttpAnswer& answer,
                      std::vector<CapturedValue>& values, std::string& failure);
