#pragma once
// The HTTP device's default settings, as the settings template gives them. Texts are CP949.

#include <cstdint>

constexpr const char* kDefaultHttpLoginId = "admin";
// The default password of a new settings file; a front end takes the configured one first.
constexpr const char* kDefaultHttpPassword = "qovex";
constexpr int kDefaultHttpEventType = 1;
constexpr const char* kDefaultHttpDeviceId = "1";
constexpr const char* kDefaultHttpTerminalKey = "0012";
// "테스트 비상벨" (test emergency bell).
constexpr const char* kDefaultHttpTerminalName = "\xC5\xD7\xBD\xBA\xC6\xAE \xBA\xF1\xBB\xF3\xBA\xA7";
constexpr const char* kDefaultHttpPreset = "0";
// "비상버튼 눌림" (emergency button pressed).
constexpr const char* kDefaultHttpDescription = "\xBA\xF1\xBB\xF3\xB9\xF6\xC6\xB0 \xB4\xAD\xB8\xB2";
constexpr uint16_t kDefaultHttpPort = 80;
constexpr uint16_t kDefaultAudioClipListenPort = 8080;
constexpr int kDefaultAudioClipResponseCode = 200;
// "1=화재 대피 안내|3=경고 방송" (fire evacuation guidance, warning broadcast).
constexpr const char* kDefaultAudioClips =
    "1=\xC8\xAD\xC0\xE7 \xB4\xEB\xC7\xC7 \xBE\xC8\xB3\xBB|3=\xB0\xE6\xB0\xED \xB9\xE6\xBC\xDB";
