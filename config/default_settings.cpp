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

const char* const kLoginInsertText = "\t<LoginID>admin</LoginID>\r\n\t\t<Password>qovex</Password>\r\n\t";

const char* const kFallbackSettingsAddress = "192.168.1.203";

std::string DefaultSettingsText(const std::string& address)
{
    const std::string ip = XmlEscape(address);
    std::string text = "<Setting>\r\n";
    text += DeviceSection("IDM", ip, "9200", "1");
    text += DeviceSection("ITG", ip, "9300", "1");
    text += DeviceSection("NewSol", ip, "33000", "1");
    text += DeviceSection("TwowinsCom", ip, "25003", "1");
    text += DeviceSection("Newkorea", ip, "23000", "1");
    text += DeviceSection("Hitek", ip, "9010", "010101");
    text += "</Setting>\r\n";
    return text;
}

std::string DefaultHttpServerSection(const std::string& address)
{
    std::string text = "\t<HttpServer>\r\n\t\t<IP>";
    text += XmlEscape(address);
    text += "</IP>\r\n"
            "\t\t<Port>80</Port>\r\n"
            "\t\t<CameraID>1</CameraID>\r\n"
            "\t\t<EventType>1</EventType>\r\n"
            "\t\t<TerminalKey>0012</TerminalKey>\r\n"
            // "test emergency bell"
            "\t\t<TerminalName>\xC5\xD7\xBD\xBA\xC6\xAE \xBA\xF1\xBB\xF3\xBA\xA7</TerminalName>\r\n"
            "\t\t<Preset>0</Preset>\r\n"
            // "emergency button pressed"
            "\t\t<Description>\xBA\xF1\xBB\xF3\xB9\xF6\xC6\xB0 \xB4\xAD\xB8\xB2</Description>\r\n"
            "\t\t<LoginID>admin</LoginID>\r\n"
            "\t\t<Password>qovex</Password>\r\n"
            "\t\t<ListenPort>8080</ListenPort>\r\n"
            "\t\t<ResponseCode>200</ResponseCode>\r\n"
            // "1=fire evacuation guidance|3=warning broadcast"
            "\t\t<AudioClips>1=\xC8\xAD\xC0\xE7 \xB4\xEB\xC7\xC7 \xBE\xC8\xB3\xBB|3=\xB0\xE6\xB0\xED "
            "\xB9\xE6\xBC\xDB</AudioClips>\r\n"
            "\t</HttpServer>\r\n";
    return text;
}
