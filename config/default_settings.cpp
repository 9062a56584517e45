/*
 * Builds default settings texts by joining strings, so the literals themselves carry the TABs and
 * CR LF line ends. A new file is made of device sections alone; the HttpServer section and its
 * login lines are separate pieces, shaped to be spliced into existing text.
 */
#include "config/default_settings.h"

#include "config/xml_escape.h"

namespace {

// One device section of a new file: IP, Port and CameraID.
std::string DeviceSection(const char* section, const std::string& address, const char* port,
                          const char* cameraId)
{
    std::string text;
    text += "\t<";
    text += section;
    text += ">\r\n\t\t<IP>";
    text += address;
    text += "</IP>\r\n\t\t<Port>";
    text += port;
    text += "</Port>\r\n\t\t<CameraID>";
    text += cameraId;
    text += "</CameraID>\r\n\t</";
    text += section;
    text += ">\r\n";
    return text;
}

} // namespace

std::string LoginInsertText()
{
    // The line of "</HttpServer>" already begins with one TAB. That TAB and the first one here
    // indent LoginID by two, and the last TAB indents the closing tag again.
    return std::string("\t<LoginID>") + kDefaultHttpLoginId + "</LoginID>\r\n\t\t<Password>" +
           kDefaultHttpPassword + "</Password>\r\n\t";
}

const char* const kFallbackSettingsAddress = "192.168.1.203";

std::string DefaultSettingsText(const std::string& address)
{
    // Escaped once here, because DeviceSection appends the address as it gets it.
    const std::string ip = XmlEscape(address);
    std::string text = "<Setting>\r\n";
    text += DeviceSection("IDM", ip, "9200", "1");
    text += DeviceSection("ITG", ip, "9300", "1");
    text += DeviceSection("NewSol", ip, "33000", "1");
    text += DeviceSection("TwowinsCom", ip, "25003", "1");
    text += DeviceSection("Newkorea", ip, "23000", "1");
    // Camera numbers are passed as text, which keeps the leading zero of this one.
    text += DeviceSection("Hitek", ip, "9010", "010101");
    text += "</Setting>\r\n";
    return text;
}

std::string DefaultHttpServerSection(const std::string& address)
{
    // One "\t\t<name>value</name>\r\n" line.
    const auto line = [](const char* name, const std::string& value) {
        // The value goes in unescaped: the address arrives escaped, and the constants hold no
        // markup characters.
        return std::string("\t\t<") + name + ">" + value + "</" + name + ">\r\n";
    };
    // Unlike the login lines, this starts with its full indentation and ends its last line,
    // leaving "</Setting>" at the start of a line.
    std::string text = "\t<HttpServer>\r\n";
    text += line("IP", XmlEscape(address));
    text += line("Port", kDefaultHttpPort);
    text += line("CameraID", kDefaultHttpCameraId);
    text += line("EventType", kDefaultHttpEventType);
    text += line("TerminalKey", kDefaultHttpTerminalKey);
    text += line("TerminalName", kDefaultHttpTerminalName);
    text += line("Preset", kDefaultHttpPreset);
    text += line("Description", kDefaultHttpDescription);
    text += line("LoginID", kDefaultHttpLoginId);
    text += line("Password", kDefaultHttpPassword);
    text += line("ListenPort", kDefaultHttpListenPort);
    text += line("ResponseCode", kDefaultHttpResponseCode);
    text += line("AudioClips", kDefaultHttpAudioClips);
    text += "\t</HttpServer>\r\n";
    return text;
}
