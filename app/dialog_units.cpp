#include "app/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace {

// The average width is taken over the 52 Latin letters, rounded, as dialog managers do.
const char* const kAverageSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAverageSampleLength = 52;

// Rounded value * numerator / denominator for non-negative and negative values alike.
int MulDivRound(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int sampleWidth = metrics.horizontalAdvance(QString::fromLatin1(kAverageSample));
    m_nBaseX = (sampleWidth / (kAverageSampleLength / 2) + 1) / 2;
    m_nBaseY = metrics.height();
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    if (m_nBaseY < 1)
        m_nBaseY = 1;
}

int CDialogUnits::X(int dluX) const
{
    return MulDivRound(dluX, m_nBaseX, 4);
}

int CDialogUnits::Y(int dluY) const
{
    return MulDivRound(dluY, m_nBaseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    // Both edges are mapped, so controls that meet in dialog units meet in pixels.
    return QRect(QPoint(X(x), Y(y)), QPoint(X(x + cx) - 1, Y(y + cy) - 1));
}

QFont MakeDialogFont(const QString& family, int pointSize)
{
    QFont font = QGuiApplication::font();
    if (!family.isEmpty() && QFontDatabase::hasFamily(family))
        font.setFamily(family);
    font.setPointSize(pointSize);
    return font;
}
