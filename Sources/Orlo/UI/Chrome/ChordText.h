#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QString>

#include <memory>

namespace orlo::ChordText {

// The chord a shortcut gets on a layout as the user reads it
// ("Ctrl+Shift+D"); empty when the layout cannot reach it.
QString of(const ShortcutID& id, const std::shared_ptr<const KeyboardLayoutSource>& layout);
// The same on the layout chords are named on: the desktop's, read when first
// asked, until the application sets another.
QString of(const ShortcutID& id);
void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout);
std::shared_ptr<const KeyboardLayoutSource> layout();

} // namespace orlo::ChordText
