/*
 * Turns the text form of the clip table into entries in two passes: the first reduces every
 * separator to LF, the second cuts, trims and parses one piece at a time.
 */
#include "http/audio_clip.h"

#include "config/format.h"
#include "http/http_message.h"

void ParseAudioClipList(const std::string& text, std::vector<AudioClipEntry>& clips)
{
    clips.clear();
    std::string lines;
    lines.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            continue;
        lines += c == '|' ? '\n' : c;
    }

    size_t start = 0;
    // The <= admits an empty last piece, which is skipped; start then lies past the end and stops
    // the loop.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        const std::string piece = TrimWhiteSpace(lines.substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;

        int number = 0;
        std::string name;
        // Only the first '=' splits, so "3=a=b" gives the name "a=b".
        const size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            number = LeadingInt(piece.substr(0, equals));
            name = TrimWhiteSpace(piece.substr(equals + 1));
        } else {
            number = LeadingInt(piece);
        }
        if (name.empty())
            name = FormatString("%d", number);
        if (number > 0)
            clips.push_back(AudioClipEntry{number, name});
    }
}
