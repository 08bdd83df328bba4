#pragma once

#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QString>

namespace orlo::NavigatorChords {

// "Back (Alt+←)": a control's tooltip with the chord its shortcut has on the
// user's layout (its alternate binding's when asked); the text alone when the
// layout cannot reach it.
QString tooltip(const QString& text, const ShortcutID& id, bool alternate = false);

} // namespace orlo::NavigatorChords
