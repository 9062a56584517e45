#pragma once
// Dialog units to pixels: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height.

#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    // Measures the font once. GUI thread (font metrics).
    explicit CDialogUnits(const QFont& font);
    // Builds the converter from known base units (tests).
    CDialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

    // Pixels of x horizontal dialog units, rounded to the nearest pixel.
    int X(int dluX) const;
    // Pixels of y vertical dialog units, rounded to the nearest pixel.
    int Y(int dluY) const;
    // A rectangle in dialog units in pixels.
    QRect Rect(int x, int y, int cx, int cy) const;

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

private:
    int m_nBaseX = 1;
    int m_nBaseY = 1;
};

// The dialog font of a template: the family when this system has it (else the application's
// default family, which falls back to a Korean font for Hangul) at the point size.
QFont MakeDialogFont(const QString& family, int pointSize);
