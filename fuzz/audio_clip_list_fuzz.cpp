// The clip-list parser: whatever a user types or a settings file holds, every entry it keeps has
// a number of 1 or more and a name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "http/audio_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<AudioClipEntry> clips = {{99, "left over"}};
    ParseAudioClipList(std::string(reinterpret_cast<const char*>(data), size), clips);
    for (const AudioClipEntry& clip : clips) {
        FUZZ_CHECK(clip.nClipNo >= 1);
        FUZZ_CHECK(!clip.strName.empty());
    }
    return 0;
}
