// The HTTP message helpers over any header block a peer may send, and the encoders over any
// value a user may type.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "http/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const std::string name = input.TakeText();
    const std::string block = input.TakeRest();

    ContentLengthOf(block);
    HttpStatusCodeOf(block);
    for (const char* known : {"Content-Length", "WWW-Authenticate", "Content-Type", "Host"})
        HttpHeaderValue(block, known);
    HttpHeaderValue(block, name);

    const std::string flat = FlattenForLog(block);
    // One log line: no line break survives.
    FUZZ_CHECK(!HasLineBreak(flat));

    const std::string encoded = UrlFormEncode(block);
    // Safe in a query and on a request line.
    FUZZ_CHECK(encoded.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-_.~+%") == std::string::npos);
    HttpReasonText(static_cast<int>(LeadingInt(name)));
    return 0;
}
