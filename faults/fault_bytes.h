#pragma once
// The content faults: how a fault changes a message's bytes, knowing each kind's framing (where
// the IDM and Two-Wins length digits sit, the NewSol body length, the HTTP Content-Length and
// digest response). Pure functions over bytes, any thread; the client session and the servers
// both use them.

#include <chrono>
#include <string>

#include "faults/fault_text.h"

class CFaultRandom;

// Applies one content fault (length, corrupt, garbage, duplicate, bad-digest) to the message of
// a kind. On success the bytes are changed and what holds the FAULT line's words ("corrupt: byte
// 5 changed from 0x31 to 0xCE"). False when it cannot apply: what then holds why ("corrupt:
// offset 90 is past the end of the 45-byte message"), the bytes are unchanged. random gives the
// garbage bytes.
bool ApplyContentFault(const ParsedFault& fault, EFaultFront front, CFaultRandom& random,
                       std::string& bytes, std::string& what);

// "50 ms", "2 s", "1.5 s": a duration as the FAULT lines write it.
std::string FaultDurationText(std::chrono::milliseconds duration);
