#pragma once
// The audio-clip table the audio-clip server answers from, and its text form.

#include <string>
#include <vector>

// One clip: its number (1 or more) and name (CP949, never empty).
struct AudioClipEntry {
    int nClipNo = 0;
    std::string strName;

    bool operator==(const AudioClipEntry& other) const
    {
        return nClipNo == other.nClipNo && strName == other.strName;
    }
};

// Fills clips (emptied first) from "number=name" lines separated by LF, CR LF or "|". Blank
// pieces are skipped, both parts trimmed, a missing name becomes the number's decimal text, and a
// piece whose number is not 1 or more is dropped. Order and repeats are kept. Any thread.
void ParseAudioClipList(const std::string& text, std::vector<AudioClipEntry>& clips);
