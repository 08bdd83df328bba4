/*
 * Appends a shortcut's chord to a tooltip, looked up in the chord map of the current layout.
 */
#include "Orlo/UI/Browser/NavigatorChords.h"

#include "Orlo/UI/Chrome/ChordText.h"
#include "OrloCore/Shortcuts/ChordMap.h"

namespace orlo::NavigatorChords {

QString tooltip(const QString& text, const ShortcutID& id, bool alternate)
{
    const EntryChords* entry = ChordMap::shared(ChordText::layout())->entry(id);
    // An unknown shortcut or a missing alternate gives null, and the text then stays as it is.
    const AssignedChord* chord = !entry ? nullptr : alternate ? (entry->alternate ? &*entry->alternate : nullptr) : &entry->binding;
    if (!chord || chord->isDead())
        return text;
    return text + QStringLiteral(" (") + ChordMap::chordText(chord->modifiers, chord->faces, false) + u')';
}

} // namespace orlo::NavigatorChords
