/*
 * Turns an error status and a sentence into a JSON problem body on an httplib response, taking the
 * title from the status.
 */
#include "service/problem_document.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// The reason phrase of the statuses the API answers with.
const char* StatusTitle(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status not listed still gets a title: 502 gives Server Error, 418 gives Client Error.
    default: return status >= 500 ? "Server Error" : "Client Error";
    }
}

} // namespace

void SetProblem(httplib::Response& res, int status, const std::string& detail)
{
    const nlohmann::json problem{{"type", "about:blank"},
                                 {"title", StatusTitle(status)},
                                 {"status", status},
                                 {"detail", detail}};
    res.status = status;
    // Bytes in detail that are not valid UTF-8 come out as the replacement character; with the
    // default handler dump would throw here.
    res.set_content(problem.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/problem+json");
}
