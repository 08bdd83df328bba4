/*
 * Supplies the home page's colours and font as functions without state. Green, cyan, purple, blue
 * and the stalled amber are fixed values, the same in every theme, while the idle and quaternary
 * colours are worked out from the palette passed in.
 */
#include "Orlo/UI/Home/HomePalette.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QApplication>
#include <QFontDatabase>

#include <cmath>

namespace orlo::HomePalette {

QColor green()
{
    return QColor::fromRgbF(0.204f, 0.780f, 0.349f);
}

QColor cyan()
{
    return QColor::fromRgbF(0.196f, 0.678f, 0.902f);
}

QColor purple()
{
    return QColor::fromRgbF(0.686f, 0.322f, 0.871f);
}

QColor blue()
{
    return QColor::fromRgbF(0.0f, 0.478f, 1.0f);
}

QColor tint(NotchChipState::Tint tint, const QPalette& palette)
{
    using Tint = NotchChipState::Tint;
    switch (tint) {
    case Tint::idle:
        return ChromeColours::secondary(palette);
    case Tint::working:
        return green();
    case Tint::needsYou:
        return ChromeColours::orange();
    case Tint::broken:
        return ChromeColours::red();
    case Tint::awaitingReview:
        return cyan();
    case Tint::askingQuestion:
        return purple();
    case Tint::done:
        return blue();
    case Tint::stalled:
        return QColor::fromRgbF(0.98f, 0.72f, 0.22f);
    }
    // Only a value outside the listed cases gets here, and it is drawn like idle.
    return ChromeColours::secondary(palette);
}

QColor quaternary(const QPalette& palette)
{
    return ChromeColours::withAlpha(ChromeColours::primary(palette), 0.18);
}

QFont font(qreal pixels, QFont::Weight weight, bool monospaced, qreal letterSpacing)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // Pixel sizes are whole numbers in Qt, so fractions are rounded, halves upwards: 10.5 gives
    // 11, the same as 11 itself, and 10.4 gives 10.
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(weight);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace orlo::HomePalette
