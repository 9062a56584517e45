/*
 * Builds the two XML replies by joining strings, with CR LF line ends. Both begin with the same
 * declaration, which names UTF-8 because the finished text is converted before it is sent.
 */
#include "http/audio_clip_documents.h"

#include "config/format.h"
#include "config/xml_escape.h"
#include "http/http_message.h"

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

} // namespace

std::string BuildAudioClipListXml(const std::vector<AudioClipEntry>& clips)
{
    std::string document = kXmlDeclaration;
    document += "<AudioClipList>\r\n";
    for (const AudioClipEntry& clip : clips) {
        // A copy, since XmlEscapeText changes its argument in place and the table must keep the
        // plain name.
        std::string name = clip.strName;
        XmlEscapeText(name);
        document += FormatString("<AudioClip>\r\n<ClipNo>%d</ClipNo>\r\n", clip.nClipNo);
        document += "<Name>" + name + "</Name>\r\n</AudioClip>\r\n";
    }
    document += "</AudioClipList>\r\n";
    return document;
}

std::string BuildResultXml(int code)
{
    return std::string(kXmlDeclaration) +
           FormatString("<Result>\r\n\t<Code>%d</Code>\r\n\t<Comment>%s</Comment>\r\n</Result>\r\n",
                        code, HttpReasonText(code).c_str());
}
