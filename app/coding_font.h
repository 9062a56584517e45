#pragma once
// The monospaced Korean font of the log, the client window's addresses and the hex dumps.

#include <QFont>

// base with the family NanumGothicCoding (Debian's fonts-nanum-coding; a monospaced font where
// this system lacks it), at base's size. GUI thread (font database).
QFont MakeCodingFont(const QFont& base);
