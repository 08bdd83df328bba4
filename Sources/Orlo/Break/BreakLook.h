#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Overlays/BreakState.h"
#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QColor>
#include <QFont>
#include <QPalette>

// What the break's views share of their look: type, the accent colours of
// the cards and edges, and the translucent plate behind controls.
namespace orlo::BreakLook {

inline QFont font(qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(std::max(1, qRound(pixels)));
    f.setWeight(weight);
    return f;
}

inline QColor blue() { return QColor::fromRgbF(0.039f, 0.518f, 1.0f); }

inline QColor colour(BreakAccent accent)
{
    switch (accent) {
    case BreakAccent::urgent:
        return ChromeColours::orange();
    case BreakAccent::failure:
        return ChromeColours::red();
    case BreakAccent::neutral:
        break;
    }
    return blue();
}

// The translucent fill of chips and cards over the feed.
inline QColor material(const QPalette& palette)
{
    return ChromeColours::withAlpha(palette.color(QPalette::Window), 0.78);
}

} // namespace orlo::BreakLook
