#pragma once
// Bytes as hexadecimal text: the one encoder behind log dumps, digests, hardware addresses and
// percent-encoding. Pure; any thread.

#include <cstddef>
#include <string>

// The letter case of the digits A to F.
enum class EHexCase { Lower, Upper };

// Two hexadecimal digits per byte, in order. A separator other than NUL goes between the bytes,
// and also after the last one when trailing is true ("7E F4 " for a log dump). Empty for no bytes.
std::string HexEncode(const void* data, size_t length, EHexCase letterCase, char separator = '\0',
                      bool trailing = false);

// HexEncode over the bytes of a text.
std::string HexEncode(const std::string& bytes, EHexCase letterCase, char separator = '\0',
                      bool trailing = false);
