#pragma once

#include "OrloCore/Attention/NotchChipState.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace orlo::HomePalette {

// The named colours of the home page, one per session state: idle the
// secondary text colour, working green, needs-you orange, broken red,
// awaiting review cyan, asking purple, done blue, stalled amber.
QColor tint(NotchChipState::Tint tint, const QPalette& palette);
QColor green();
QColor cyan();
QColor purple();
QColor blue();
// The faintest text style: the primary text colour at 18 %.
QColor quaternary(const QPalette& palette);

// The application's font at a pixel size, a weight, monospaced or not, with
// extra letter spacing in pixels.
QFont font(qreal pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false, qreal letterSpacing = 0);

} // namespace orlo::HomePalette
