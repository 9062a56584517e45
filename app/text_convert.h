#pragma once
// The program's CP949 text at the controls: CP949 <-> QString.

#include <QString>
#include <string>

// The CP949 text as a QString. Malformed bytes show as "?". Any thread.
QString FromAnsi(const std::string& ansi);

// The control's text in CP949. Characters CP949 lacks become "?". Any thread.
std::string ToAnsi(const QString& text);
