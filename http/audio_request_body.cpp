/*
 * Parses the body once, then looks each value up under the root element that play selects; a body
 * with the other request's root still returns true, with every field empty.
 */
#include "http/audio_request_body.h"

#include "config/xml_cfg.h"

bool ReadAudioRequestFields(const std::string& body, bool play, AudioRequestFields& fields)
{
    fields = AudioRequestFields();
    CXmlCfg document;
    if (!document.LoadXml(body))
        return false;
    const std::string root = play ? "$AudioPlayRequest$" : "$AudioStopRequest$";
    fields.strDeviceId = document.m_TokenList.GetValue(root + "$DeviceID$");
    fields.strTerminalKey = document.m_TokenList.GetValue(root + "$TerminalKey$");
    if (play)
        fields.strClipNo = document.m_TokenList.GetValue(root + "$ClipNo$");
    return true;
}
