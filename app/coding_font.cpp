#include "app/coding_font.h"

#include <QStringList>

namespace {

// The coding font's family as the package installs it.
constexpr const char* kCodingFontFamily = "NanumGothicCoding";

} // namespace

QFont MakeCodingFont(const QFont& base)
{
    QFont font(base);
    // A period that sits low in a proportional face reads as a comma in "192.0.2.2".
    font.setFamilies(QStringList{QString::fromLatin1(kCodingFontFamily), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}
