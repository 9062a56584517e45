#pragma once
// The XML documents the audio-clip server answers with, built as CP949 text (the server
// converts them to UTF-8 before sending). Any thread.

#include <string>
#include <vector>

#include "http/audio_clip.h"

// The AudioClipList document: one AudioClip element per entry in table order, names escaped.
std::string BuildAudioClipListXml(const std::vector<AudioClipEntry>& clips);

// The Result document with the code and its reason text.
std::string BuildResultXml(int code);
