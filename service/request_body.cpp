/*
 * Checks size, then syntax, then depth, then that the top value is an object; the first check that
 * fails sets the status and the message.
 */
#include "service/request_body.h"

#include <nlohmann/json.hpp>

int ReadRequestBody(const std::string& body, size_t limit, bool emptyIsObject, nlohmann::json& out,
                    std::string& problem)
{
    if (body.size() > limit) {
        problem = "the body is larger than " + std::to_string(limit) + " bytes";
        return 413;
    }
    // Only zero bytes count as empty; a body of spaces goes to the parser and gets 400.
    if (body.empty() && emptyIsObject) {
        out = nlohmann::json::object();
        return 0;
    }
    int depth = 0;
    bool tooDeep = false;
    // Counts open brackets: [[1]] takes depth through 1, 2, 1, 0. Past the limit tooDeep stays
    // set, so values are discarded instead of stored, but the parser does not throw for that.
    const auto limitDepth = [&depth, &tooDeep](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start ||
            event == nlohmann::json::parse_event_t::array_start) {
            if (++depth > kMaxRequestBodyDepth)
                tooDeep = true;
        } else if (event == nlohmann::json::parse_event_t::object_end ||
                   event == nlohmann::json::parse_event_t::array_end) {
            --depth;
        }
        return !tooDeep;
    };
    try {
        out = nlohmann::json::parse(body, limitDepth);
    } catch (const nlohmann::json::exception& error) {
        // Not only syntax: a number too large for any JSON number type (1e99999) is an
        // out_of_range error of the parser, and as much the client's fault.
        problem = std::string("the body is not JSON: ") + error.what();
        return 400;
    }
    // Tested before is_object, because discarding can leave out without its object and the other
    // message would mislead.
    if (tooDeep) {
        problem = "the body nests deeper than " + std::to_string(kMaxRequestBodyDepth) + " levels";
        return 400;
    }
    if (!out.is_object()) {
        problem = "the body must be a JSON object";
        return 400;
    }
    return 0;
}
