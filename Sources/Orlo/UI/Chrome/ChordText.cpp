/*
 * Turns a shortcut into readable text by looking up its binding in the chord map of a keyboard
 * layout. One layout is kept for the whole process, and the overload without a layout argument
 * uses it.
 */
#include "Orlo/UI/Chrome/ChordText.h"

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

namespace orlo::ChordText {

namespace {

std::shared_ptr<const KeyboardLayoutSource>& current()
{
    static std::shared_ptr<const KeyboardLayoutSource> layout;
    return layout;
}

} // namespace

QString of(const ShortcutID& id, const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    const EntryChords* entry = ChordMap::shared(layout)->entry(id);
    // An unknown shortcut and a dead binding both give an empty string.
    if (!entry || entry->binding.isDead())
        return {};
    return ChordMap::chordText(entry->binding.modifiers, entry->binding.faces,
                               entry->binding.outcome == AssignedChord::Outcome::click);
}

QString of(const ShortcutID& id)
{
    return of(id, layout());
}

void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    current() = std::move(layout);
}

std::shared_ptr<const KeyboardLayoutSource> layout()
{
    // Setting a null layout brings this read of the desktop's layout back on the next call.
    if (!current())
        current() = XkbKeyboardLayoutSource::current();
    return current();
}

} // namespace orlo::ChordText
