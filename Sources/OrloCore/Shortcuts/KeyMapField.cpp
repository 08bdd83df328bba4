/*
 * Turns the shortcut inventory and one keyboard layout into what a key map displays: rows of
 * chips, grouped columns, lit keys and captions. A query that needs chords builds a ChordMap for
 * the layout it is given and keeps nothing afterwards. Inventory entries and map entries are
 * paired by index, so ShortcutInventory::all() and ChordMap::entries() must have the same length
 * and order. Row lists go through row(), while captions and flags spell the chord through
 * chordLine(); both read key faces from faceChips(), so chips and sentences agree.
 */
#include "OrloCore/Shortcuts/KeyMapField.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

namespace {

using Outcome = AssignedChord::Outcome;

const QString quoteOpen = QStringLiteral("“");
const QString quoteClose = QStringLiteral("”");

QString quoted(const QString& text)
{
    return quoteOpen + text + quoteClose;
}

// An unreachable chord gets one chip that names the character behind AltGr instead of its faces;
// other outcomes get one chip per face, in order.
QStringList faceChips(const AssignedChord& chord)
{
    if (chord.outcome == Outcome::unreachable)
        return {QStringLiteral("AltGr+") + chord.resolution.unreachable.value_or(QString())};
    QStringList chips;
    for (const QString& face : chord.faces)
        chips << ChordMap::keyName(face);
    return chips;
}

KeyMapRow row(const ShortcutEntry& e, const EntryChords& chords)
{
    const AssignedChord& chord = chords.binding;
    QStringList chips;
    // A click is written without faces, so chordText supplies the entire chord as a single chip.
    // Other chords get their modifier names first, then the faces.
    if (chord.outcome == Outcome::click)
        chips << ChordMap::chordText(chord.modifiers, {}, true);
    else
        chips << ChordMap::modifierNames(chord.modifiers) << faceChips(chord);
    return KeyMapRow{e.id, e.title, e.note, chips, chord.isDead(), e.consequence};
}

// The row's chord as one line of text: "Ctrl+Shift+K", "Ctrl+Shift+1–9".
QString chordLine(const EntryChords& chords)
{
    const AssignedChord& chord = chords.binding;
    if (chord.outcome == Outcome::click)
        return ChordMap::chordText(chord.modifiers, {}, true);
    QStringList parts = ChordMap::modifierNames(chord.modifiers);
    // Faces are joined by a dash and count as one part, so a plus sign never falls between them:
    // Ctrl and Shift with faces 1 and 9 give Ctrl+Shift+1–9.
    parts << faceChips(chord).join(u'–');
    return parts.join(u'+');
}

// Keeps inventory order and hands the predicate both halves of a pair, so a caller can select by
// the entry, by its resolved chord or by both.
template<typename Keep>
QList<KeyMapRow> rowsWhere(const KeyboardLayoutSource& layout, Keep keep)
{
    const ChordMap map(layout);
    QList<KeyMapRow> rows;
    const QList<ShortcutEntry>& all = ShortcutInventory::all();
    for (int i = 0; i < all.size(); ++i) {
        if (keep(all.at(i), map.entries().at(i)))
            rows.append(row(all.at(i), map.entries().at(i)));
    }
    return rows;
}

// Modifiers are ignored here: a key counts if the main chord or, where one exists, the alternate
// uses it.
bool pressesKey(const EntryChords& chords, const PhysicalKey& key)
{
    return chords.binding.keys.contains(key) || (chords.alternate && chords.alternate->keys.contains(key));
}

// Overwrites whatever state a key already has, unlike addState, which leaves an earlier state in
// place. The order of calls therefore decides which state wins when a key appears twice.
void setState(QHash<PhysicalKey, KeyMapKeyState>& states, const QList<PhysicalKey>& keys, KeyMapKeyState state)
{
    for (const PhysicalKey& key : keys)
        states.insert(key, state);
}

void addState(QHash<PhysicalKey, KeyMapKeyState>& states, const QList<PhysicalKey>& keys, KeyMapKeyState state)
{
    for (const PhysicalKey& key : keys) {
        if (!states.contains(key))
            states.insert(key, state);
    }
}

// Explains in one sentence how the layout affects the entry's chord, or returns nothing when there
// is nothing to tell. Cases that break out of the switch still get the relabelled check after it.
std::optional<QString> flag(const ShortcutEntry& e, const EntryChords& chords)
{
    const AssignedChord& chord = chords.binding;
    const ShortcutResolution& resolution = chord.resolution;
    const QString pressed = chordLine(chords);
    // Stays null when no shortcut holds the chord, and the sentences then name the terminal's copy
    // and paste instead.
    const ShortcutEntry* holder = chord.yieldedTo ? ShortcutInventory::entry(*chord.yieldedTo) : nullptr;
    const QString holderName = holder ? holder->title : QStringLiteral("the terminal's copy and paste");
    const QString declared = ChordMap::chordText(ChordMap::heldModifiers(e.binding), resolution.chipFaces);
    // value(0) gives an empty string for a binding without characters, where at(0) would be out of
    // range; the taken case then quotes the declared chord instead.
    const QString character = e.binding.characters.value(0);

    switch (chord.outcome) {
    case Outcome::unreachable:
        // resolution.unreachable must hold a character whenever the outcome is unreachable, since
        // it is dereferenced here.
        return QStringLiteral("On this layout no key types ") + quoted(*resolution.unreachable)
            + QStringLiteral(" without AltGr, and a chord never carries AltGr — this one does nothing here.");
    case Outcome::taken:
        return QStringLiteral("On this layout ") + quoted(character.isEmpty() ? declared : character)
            + QStringLiteral(" shares its key with ") + holderName
            + QStringLiteral(", and every other chord for it is taken — this one does nothing here.");
    case Outcome::usPosition:
        return QStringLiteral("On this layout ") + quoted(character) + QStringLiteral(" shares its key with ")
            + holderName + QStringLiteral(", so this one moves to the key where a U.S. board has ") + quoted(character)
            + QStringLiteral(" — press ") + pressed + QStringLiteral(".");
    case Outcome::altAdded:
        // The sentences below name the owner of the declared chord, so they need someone it gave
        // way to. Entries declared with Shift are left out as well.
        if (e.binding.modifiers.contains(ModifierSet::shift) || (!chord.yieldedTo && !chord.yieldedToTerminal))
            break;
        // When the character is reached through Shift, the sentence first says what the key types
        // without it. That text is the first chip face, so an empty list falls back to the shorter
        // sentence.
        if (resolution.reachedViaShift && !resolution.chipFaces.isEmpty())
            return QStringLiteral("This key types ") + quoted(resolution.chipFaces.first()) + QStringLiteral(" unshifted, and ")
                + declared + QStringLiteral(" belongs to ") + holderName + QStringLiteral(" — so press ") + pressed
                + QStringLiteral(" to reach this one.");
        return QStringLiteral("On this layout ") + declared + QStringLiteral(" belongs to ") + holderName
            + QStringLiteral(" — so press ") + pressed + QStringLiteral(" to reach this one.");
    case Outcome::declared:
    case Outcome::click:
        break;
    }
    if (resolution.relabelled) {
        return QStringLiteral("Declared as ") + quoted(resolution.relabelled->declared)
            + QStringLiteral(", but on this layout that key is labelled ") + quoted(resolution.relabelled->printed)
            + QStringLiteral(". Press ") + pressed + QStringLiteral(" — Shift is part of the chord, so the key types ")
            + quoted(resolution.relabelled->declared) + QStringLiteral(".");
    }
    return std::nullopt;
}

} // namespace

QList<KeyMapRow> KeyMapField::essentials(const KeyboardLayoutSource& layout)
{
    return rowsWhere(layout, [](const ShortcutEntry& e, const EntryChords&) { return e.isEssential; });
}

QList<KeyMapColumn> KeyMapField::columns(const KeyboardLayoutSource& layout, const QString& filter,
                                         const std::function<bool(const ShortcutEntry&)>& include)
{
    // Trimming first means a search of only spaces becomes empty and filters nothing. Both sides
    // are lowercased, so case does not matter.
    const QString needle = text::trimmedWhitespaceAndNewlines(filter).toLower();
    const ChordMap map(layout);
    const QList<ShortcutEntry>& all = ShortcutInventory::all();
    QList<KeyMapColumn> columns;
    for (const ShortcutGroup group : allShortcutGroups()) {
        KeyMapColumn column{group, title(group), {}};
        for (int i = 0; i < all.size(); ++i) {
            const ShortcutEntry& e = all.at(i);
            if (e.group != group || !include(e))
                continue;
            // One matching field is enough. The chips are not searched, so a query such as ctrl
            // finds an entry only if its texts contain it.
            if (!needle.isEmpty()
                && !(e.title.toLower().contains(needle) || e.note.toLower().contains(needle)
                     || e.headline.toLower().contains(needle) || e.explanation.toLower().contains(needle)))
                continue;
            // i is the position in the whole inventory, not in the column, which is what the
            // lookup needs; skipped entries must not shift it.
            column.rows.append(row(e, map.entries().at(i)));
        }
        // Groups left without rows are dropped, so a filter that matches nothing returns an empty
        // list.
        if (!column.rows.isEmpty())
            columns.append(column);
    }
    return columns;
}

QList<KeyMapColumn> KeyMapField::everythingElse(const KeyboardLayoutSource& layout, const QString& filter)
{
    return columns(layout, filter, [](const ShortcutEntry& e) { return !e.isEssential; });
}

QList<KeyMapRow> KeyMapField::rows(const PhysicalKey& key, const KeyboardLayoutSource& layout)
{
    return rowsWhere(layout, [&](const ShortcutEntry&, const EntryChords& chords) { return pressesKey(chords, key); });
}

QList<KeyMapRow> KeyMapField::rows(ModifierSet held, const KeyboardLayoutSource& layout)
{
    // Equality, not containment: with only Ctrl held, a Ctrl+Shift chord is not listed.
    return rowsWhere(layout,
                     [&](const ShortcutEntry&, const EntryChords& chords) { return chords.binding.modifiers == held; });
}

QHash<PhysicalKey, KeyMapKeyState> KeyMapField::keyStates(const KeyMapFocus& focus, const KeyboardLayoutSource& layout)
{
    QHash<PhysicalKey, KeyMapKeyState> states;
    switch (focus.kind) {
    case KeyMapFocus::Kind::resting:
        break;
    case KeyMapFocus::Kind::holding: {
        // The held keys go in first and addState cannot replace them, so a key the user is holding
        // never turns into a target.
        setState(states, ChordMap::modifierKeys(focus.modifiers, layout), KeyMapKeyState::held);
        const ChordMap map(layout);
        for (const EntryChords& chords : map.entries()) {
            if (chords.binding.modifiers == focus.modifiers && !chords.binding.isDead())
                addState(states, chords.binding.keys, KeyMapKeyState::target);
        }
        break;
    }
    case KeyMapFocus::Kind::key: {
        // Inserted before the loop so that a focused key which is itself a modifier stays a target
        // when addState offers it the modifier state.
        states.insert(focus.key, KeyMapKeyState::target);
        const ChordMap map(layout);
        for (const EntryChords& chords : map.entries()) {
            if (pressesKey(chords, focus.key))
                addState(states, ChordMap::modifierKeys(chords.binding.modifiers, layout), KeyMapKeyState::modifier);
        }
        break;
    }
    case KeyMapFocus::Kind::action: {
        const ChordMap map(layout);
        const EntryChords* chords = map.entry(focus.id);
        if (!chords)
            break;
        const QList<PhysicalKey> modifierKeys = ChordMap::modifierKeys(chords->binding.modifiers, layout);
        setState(states, modifierKeys, KeyMapKeyState::modifier);
        // A dead chord lights no target. Its first modifier key is repainted from modifier to
        // unreachable as the mark, so this must follow setState; without modifiers there is no
        // mark.
        if (chords->binding.isDead()) {
            if (!modifierKeys.isEmpty())
                states.insert(modifierKeys.first(), KeyMapKeyState::unreachable);
            break;
        }
        // The main chord's keys overwrite, the alternate's only fill in: an alternate key already
        // lit as a modifier keeps that state.
        setState(states, chords->binding.keys, KeyMapKeyState::target);
        if (chords->alternate && !chords->alternate->isDead())
            addState(states, chords->alternate->keys, KeyMapKeyState::target);
        break;
    }
    }
    return states;
}

KeyMapCaption KeyMapField::caption(const KeyMapFocus& focus, const KeyboardLayoutSource& layout)
{
    switch (focus.kind) {
    case KeyMapFocus::Kind::resting:
        return {QStringLiteral("Every key that does something"),
                QString::number(ShortcutInventory::all().size()) + QStringLiteral(" actions in ")
                    + QString::number(allShortcutGroups().size())
                    + QStringLiteral(" groups. Hover one to light the keys, or hover a key to see what it does. "
                                     "Every Orlo shortcut is a Ctrl+Shift chord — Ctrl+letter always reaches the "
                                     "PTY, so no terminal and no agent loses a key to Orlo."),
                std::nullopt, Consequence::ordinary};
    case KeyMapFocus::Kind::holding: {
        const qsizetype count = rows(focus.modifiers, layout).size();
        const QString headline = ChordMap::modifierNames(focus.modifiers).join(u'+') + QStringLiteral(" held");
        if (count == 0)
            return {headline, QStringLiteral("Nothing is bound to this modifier set."), std::nullopt,
                    Consequence::ordinary};
        return {headline,
                QString::number(count) + QStringLiteral(" action") + (count == 1 ? QString() : QStringLiteral("s"))
                    + QStringLiteral(" on this modifier set. Every lit key is one press away."),
                std::nullopt, Consequence::ordinary};
    }
    case KeyMapFocus::Kind::key: {
        const std::optional<KeyLegend> legend = layout.legend(focus.key);
        // Keys without a legend are shown by their position code.
        const QString name = legend ? legend->unshifted : focus.key.code;
        const ChordMap map(layout);
        QStringList parts;
        const ShortcutEntry* only = nullptr;
        bool irreversible = false;
        const QList<ShortcutEntry>& all = ShortcutInventory::all();
        for (int i = 0; i < all.size(); ++i) {
            const EntryChords& chords = map.entries().at(i);
            if (!pressesKey(chords, focus.key))
                continue;
            // Must run before parts grows: the first match sets the pointer, a second finds parts
            // filled and resets it to null. It is non-null exactly when one action matched, the
            // sole case that reads it below.
            only = parts.isEmpty() ? &all.at(i) : nullptr;
            parts << all.at(i).title + QStringLiteral(" (") + chordLine(chords) + QStringLiteral(")");
            // One irreversible action is enough to give the whole caption that tone, whatever else
            // the key does.
            irreversible = irreversible || all.at(i).consequence == Consequence::irreversible;
        }
        const Consequence tone = irreversible ? Consequence::irreversible : Consequence::ordinary;
        if (parts.isEmpty())
            return {name, QStringLiteral("Nothing is bound to this key."), std::nullopt, Consequence::ordinary};
        if (parts.size() == 1)
            return {only->title, only->note.isEmpty() ? parts.first() : only->note, std::nullopt, tone};
        return {QString::number(parts.size()) + QStringLiteral(" actions on ") + quoted(name),
                parts.join(QStringLiteral(" · ")), std::nullopt, tone};
    }
    case KeyMapFocus::Kind::action: {
        const ShortcutEntry* e = ShortcutInventory::entry(focus.id);
        if (!e)
            return {};
        const ChordMap map(layout);
        // Relies on the map holding an entry for every inventory id, as the lookup result is
        // dereferenced directly.
        return {e->headline, e->explanation, flag(*e, *map.entry(e->id)), e->consequence};
    }
    }
    return {};
}

const ShortcutEntry* KeyMapField::shadow(const ShortcutID& id, const KeyboardLayoutSource& layout)
{
    const ChordMap map(layout);
    const EntryChords* chords = map.entry(id);
    // Null covers an unknown id, a chord that gave way to nothing, and one that yielded only to
    // the terminal, which has no shortcut to return.
    if (!chords || !chords->binding.yieldedTo)
        return nullptr;
    return ShortcutInventory::entry(*chords->binding.yieldedTo);
}

} // namespace orlo
