#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace orlo::PaletteTone {

// A colour worked out from the palette a widget inherits (its parent's, or
// the application's for a window).
using Tone = std::function<QColor(const QPalette& inherited)>;

// Sets one role of the widget's palette from the inherited palette, now and
// after every change of the application's palette (a theme switch) or of the
// widget's parent, so a colour taken from the light theme never stays on in
// the dark one. The rest of the palette keeps following the parent. A later
// tone for the same role replaces the earlier one.
void follow(QWidget* widget, QPalette::ColorRole role, Tone tone);

// Works the widget's followed roles out again now (their tones read state
// that changed).
void refresh(QWidget* widget);

// The primary text colour at an opacity, the common case.
void followText(QWidget* widget, QPalette::ColorRole role, qreal alpha);

// A colour that is the same in every theme (a warning's orange, say).
Tone constant(QColor colour);

// Runs `look` with the palette the widget inherits, now and after every
// change of the application's palette or of the widget's parent, for what no
// palette role holds: an icon drawn in a tone, a style sheet. A later look
// replaces the earlier one.
void keep(QWidget* widget, std::function<void(const QPalette& inherited)> look);

// Sets a style sheet whose palette references ("color: palette(link)") are
// read from the palette the widget inherits, now and after every change of
// it: a style sheet reads them once, when it is set. Kept as keep() keeps.
void keepStyleSheet(QWidget* widget, const QString& sheet);

} // namespace orlo::PaletteTone
