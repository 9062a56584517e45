#pragma once
// Errors of the API as problem documents (application/problem+json): the status, its title and
// one sentence that says what was wrong.

#include <string>

namespace httplib {
struct Response;
}

// Sets res to status with a problem document whose detail is detail (UTF-8). Any thread.
void SetProblem(httplib::Response& res, int status, const std::string& detail);
