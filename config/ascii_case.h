#pragma once
// The one A-Z fold: protocol text (header names, digest parameters, methods) and the case-blind
// search in log lines both take Latin capitals as small letters through it. Bytes from 0x80 up
// (CP949) are never changed. Pure; any thread.

// c with A to Z made a to z; every other byte as it is.
constexpr char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
