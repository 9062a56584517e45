/*
 * Converts in two hops through UTF-8, passing explicit sizes so the Qt side does not stop at a
 * NUL.
 */
#include "app/text_convert.h"

#include "config/encoding.h"

QString FromAnsi(const std::string& ansi)
{
    const std::string utf8 = AnsiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToAnsi(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToAnsi(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}
