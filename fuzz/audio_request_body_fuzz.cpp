// The audio-clip play and stop request bodies a VMS posts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "http/audio_request_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const bool play = (input.TakeByte() & 1) != 0;
    AudioRequestFields fields;
    if (!ReadAudioRequestFields(input.TakeRest(), play, fields)) {
        // Not a document: nothing may be reported as read.
        FUZZ_CHECK(fields.strDeviceId.empty() && fields.strTerminalKey.empty() &&
                   fields.strClipNo.empty());
    }
    if (!play)
        FUZZ_CHECK(fields.strClipNo.empty());
    return 0;
}
