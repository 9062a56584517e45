// The digest-challenge reader: any WWW-Authenticate a VMS (or anyone posing as one) sends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "http/digest_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const std::string name = input.TakeText();
    const std::string block = input.TakeRest();

    for (const char* known : {"realm", "nonce", "qop", "algorithm", "opaque"})
        DigestParamValue(block, known);
    DigestParamValue(block, name);
    // A fixed cnonce keeps every run of an input the same.
    BuildDigestAuthorization(block, "POST", "/event/emergencybell.cgi", "admin", "secret",
                             "0a4f113b0a4f113b");
    return 0;
}
