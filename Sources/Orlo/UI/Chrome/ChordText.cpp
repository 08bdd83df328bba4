#include "Orlo/UI/Chrome/ChordText.h"

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

namespace orlo::ChordText {

namespace {

// The layout chords are named on, and its chord map, made at the first
// question: every label that names a chord asks, and a map takes the whole
// inventory to make.
struct Current {
    std::shared_ptr<const KeyboardLayoutSource> layout;
    std::unique_ptr<const ChordMap> map;
};

Current& current()
{
    static Current state;
    return state;
}

QString text(const ChordMap& map, const ShortcutID& id)
{
    const EntryChords* entry = map.entry(id);
    if (!entry || entry->binding.isDead())
        return {};
    return ChordMap::chordText(entry->binding.modifiers, entry->binding.faces,
                               entry->binding.outcome == AssignedChord::Outcome::click);
}

} // namespace

QString of(const ShortcutID& id, const KeyboardLayoutSource& layout)
{
    return text(ChordMap(layout), id);
}

QString of(const ShortcutID& id)
{
    const std::shared_ptr<const KeyboardLayoutSource> named = layout();
    Current& state = current();
    if (!state.map)
        state.map = std::make_unique<const ChordMap>(*named);
    return text(*state.map, id);
}

void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    current().layout = std::move(layout);
    current().map.reset();
}

std::shared_ptr<const KeyboardLayoutSource> layout()
{
    if (!current().layout)
        current().layout = XkbKeyboardLayoutSource::current();
    return current().layout;
}

} // namespace orlo::ChordText
