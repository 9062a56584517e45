// The service API's request bodies: the bounded JSON reader every route uses, then a bell's keys
// read from what it gave, as POST /api/v1/bells does.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_input.h"
#include "service/bell_keys.h"
#include "service/request_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const std::string body = input.TakeRest();
    nlohmann::json keys;
    std::string problem;
    const int status = ReadRequestBody(body, kMaxRequestBodyBytes, true, keys, problem);
    // A refusal always says why, with a 4xx; a success is always an object.
    FUZZ_CHECK(status == 0 || ((status == 400 || status == 413) && !problem.empty()));
    if (status != 0)
        return 0;
    FUZZ_CHECK(keys.is_object());
    BellDefinition definition;
    if (!ReadBellDefinition(keys, definition, problem)) {
        FUZZ_CHECK(!problem.empty());
        return 0;
    }
    // What the API would answer: never the password, and always printable as JSON.
    const nlohmann::json shown = PublicBellKeys(keys);
    FUZZ_CHECK(!shown.contains("password") || shown.value("kind", std::string()) != "http");
    (void)shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
