#pragma once
// Reading the fields of the audio-clip play and stop requests from their XML bodies.

#include <string>

// The fields a play or stop request names; empty when missing.
struct AudioRequestFields {
    std::string strDeviceId;
    std::string strTerminalKey;
    std::string strClipNo; // play only
};

// Loads the CP949 body of an AudioPlayRequest (play true) or AudioStopRequest and reads its
// fields. False, with every field empty, when the body is not an XML document. Any thread.
bool ReadAudioRequestFields(const std::string& body, bool play, AudioRequestFields& fields);
