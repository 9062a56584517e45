#pragma once
// Reading an API request's body: bounded, JSON, an object. The one reader every route uses, so
// its limits and its messages are the same everywhere.

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "service/service_limits.h"

// Reads body (at most limit bytes) as one JSON object into out. An empty body reads as {} when
// emptyIsObject. Returns 0 on success, else the HTTP status (400 not JSON or not an object,
// 413 too large) with problem set to one sentence. Never throws; any thread.
int ReadRequestBody(const std::string& body, size_t limit, bool emptyIsObject, nlohmann::json& out,
                    std::string& problem);
