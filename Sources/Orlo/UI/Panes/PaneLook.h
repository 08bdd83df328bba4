#pragma once

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QPalette>
#include <QWidget>

namespace orlo::PaneLook {

// The application's current appearance, as the widget's palette shows it.
inline Appearance appearance(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

// The terminal palette of the current appearance: pane chrome without a
// terminal matches the terminals beside it.
inline const TerminalTheme::Palette& palette(const QWidget* widget) { return TerminalTheme::palette(appearance(widget)); }

} // namespace orlo::PaneLook
