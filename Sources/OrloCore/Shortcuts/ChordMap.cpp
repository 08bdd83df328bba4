/*
 * Gives each keyboard shortcut of the inventory a chord on one layout, and turns chords into the
 * labels the user reads. The constructor does the deciding in two rounds: it first collects every
 * binding as the layout types it, then serves them in order of priority, each taking the first
 * chord that is still free. The winners go into m_owners, which both blocks later claims and
 * answers find. Nothing changes after construction, so one map can be shared by its readers.
 */
#include "OrloCore/Shortcuts/ChordMap.h"

#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

#include <algorithm>
#include <mutex>

namespace orlo {

// The chords come in the order of keys, so for a run the position in this list equals Hit::index.
QList<KeyChord> AssignedChord::chords() const
{
    QList<KeyChord> chords;
    for (const PhysicalKey& key : keys)
        chords.append(KeyChord{modifiers, key});
    return chords;
}

namespace {

using Outcome = AssignedChord::Outcome;

// One binding waiting for its chord.
struct Claim {
    // Index into both the inventory and m_entries.
    int entry = 0;
    bool alternate = false;
    int pass = 0;              // 0: key positions and runs, 1: characters typed unshifted, 2: typed with Shift
    // Taken from the declared modifiers, since the held ones contain Shift for every Command
    // shortcut that is not a click.
    bool declaresShift = false;
};

// One way a binding could be held, with the outcome to record if it is picked.
struct Candidate {
    ModifierSet modifiers;
    QList<PhysicalKey> keys;
    QStringList faces;
    Outcome outcome;
};

// The face is the one printed on this layout: the key a U.S. board has for "/" reads "-" on a
// German one. A key without legend or named face falls back to its code, so a label is never
// missing.
QString faceOn(const PhysicalKey& key, const KeyboardLayoutSource& layout)
{
    if (const std::optional<KeyLegend> legend = layout.legend(key))
        return legend->unshifted;
    return key.namedFace().value_or(key.code);
}

// The function row does not count, so a shortcut cannot be moved up there. A key the drawn board
// lacks is refused as well.
bool onBoard(const PhysicalKey& key, const KeyboardLayoutSource& layout)
{
    for (const QList<KeyCap>& row : layout.geometry().rows) {
        for (const KeyCap& cap : row) {
            if (cap.key == key && !cap.isFunctionRow)
                return true;
        }
    }
    return false;
}

// Lists the chords in order of preference: as declared, with Alt, on the U.S. key, on the U.S. key
// with Alt. It reads the chord's declared values, so it has to run before the constructor
// overwrites them with the choice. A binding that already holds Alt gets no Alt variants.
QList<Candidate> candidates(const ShortcutBinding& binding, const AssignedChord& chord,
                            const KeyboardLayoutSource& layout)
{
    const ModifierSet held = chord.modifiers;
    QList<Candidate> list{{held, chord.keys, chord.faces, Outcome::declared}};
    const bool canAddAlt = !held.contains(ModifierSet::option);
    if (canAddAlt)
        list.append({held | ModifierSet::option, chord.keys, chord.faces, Outcome::altAdded});
    if (binding.kind != ShortcutBinding::Kind::character)
        return list;
    const std::optional<FoundCharacter> us =
        findCharacter(binding.characters.value(0), StaticKeyboardLayoutSource::usQWERTY());
    // When the layout already has the character on the U.S. key, these chords would repeat the
    // ones tried above.
    if (!us || chord.keys.contains(us->key) || !onBoard(us->key, layout))
        return list;
    const QStringList faces{faceOn(us->key, layout)};
    list.append({held, {us->key}, faces, Outcome::usPosition});
    if (canAddAlt)
        list.append({held | ModifierSet::option, {us->key}, faces, Outcome::usPosition});
    return list;
}

} // namespace

// The result is a set, so Shift+Command and plain Command both come out as Ctrl+Shift. The
// constructor resolves such clashes by its claim order.
ModifierSet ChordMap::heldModifiers(const ShortcutBinding& binding)
{
    const ModifierSet declared = binding.modifiers;
    ModifierSet held;
    if (declared.contains(ModifierSet::command))
        held = binding.kind == ShortcutBinding::Kind::click ? ModifierSet::control
                                                            : ModifierSet{ModifierSet::control, ModifierSet::shift};
    if (declared.contains(ModifierSet::control))
        held.insert(ModifierSet::control);
    if (declared.contains(ModifierSet::option))
        held.insert(ModifierSet::option);
    if (declared.contains(ModifierSet::shift))
        held.insert(ModifierSet::shift);
    return held;
}

// Follows the letters, not the key positions: where the layout moves "v", the paste chord moves
// with it. A letter the layout cannot type adds no chord.
QList<KeyChord> ChordMap::terminalChords(const KeyboardLayoutSource& layout)
{
    QList<KeyChord> chords;
    for (const QString& c : {QStringLiteral("c"), QStringLiteral("v")}) {
        if (const std::optional<FoundCharacter> found = findCharacter(c, layout))
            chords.append(KeyChord{{ModifierSet::control, ModifierSet::shift}, found->key});
    }
    return chords;
}

ChordMap::ChordMap(const KeyboardLayoutSource& layout)
{
    const QList<ShortcutEntry>& inventory = ShortcutInventory::all();
    QList<Claim> claims;
    for (int i = 0; i < inventory.size(); ++i) {
        const ShortcutEntry& e = inventory.at(i);
        EntryChords entryChords{e.id, {}, std::nullopt};
        for (const bool alternate : {false, true}) {
            const std::optional<ShortcutBinding> binding = alternate ? e.alternate : std::optional(e.binding);
            if (!binding)
                continue;
            AssignedChord chord;
            chord.modifiers = heldModifiers(*binding);
            chord.resolution = binding->resolve(layout);
            chord.keys = chord.resolution.keys;
            chord.faces = chord.resolution.chipFaces;
            Claim claim{i, alternate, 0, binding->modifiers.contains(ModifierSet::shift)};
            switch (binding->kind) {
            case ShortcutBinding::Kind::click:
                chord.outcome = Outcome::click;
                chord.faces.clear();
                break;
            case ShortcutBinding::Kind::physical:
                claims.append(claim);
                break;
            case ShortcutBinding::Kind::characterRange:
            case ShortcutBinding::Kind::character:
                // Makes no claim, so a character that cannot be typed blocks no chord for others.
                if (chord.resolution.isDead()) {
                    chord.outcome = Outcome::unreachable;
                    break;
                }
                // Physical keys and runs stay in pass 0 and are served first.
                if (binding->kind == ShortcutBinding::Kind::character)
                    claim.pass = chord.resolution.reachedViaShift ? 2 : 1;
                if (!chord.keys.isEmpty())
                    claims.append(claim);
                break;
            }
            if (alternate)
                entryChords.alternate = chord;
            else
                entryChords.binding = chord;
        }
        // Exactly one is appended per inventory entry, in order, because the second round finds
        // entries by the same index.
        m_entries.append(entryChords);
    }

    // Shortcuts for K with Command and with Shift+Command both want Ctrl+Shift+K. Both are in pass
    // 1 where K is typed unshifted, so the one without declared Shift comes first and keeps it,
    // and the other tries Ctrl+Shift+Alt+K. Remaining ties go by inventory order, with a binding
    // before its own alternate, so the result is the same on every run.
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        return std::tie(a.pass, a.declaresShift, a.entry, a.alternate)
            < std::tie(b.pass, b.declaresShift, b.entry, b.alternate);
    });

    QSet<KeyChord> terminal;
    for (const KeyChord& chord : terminalChords(layout))
        terminal.insert(chord);
    // A run moves as a whole: if only one of its keys is taken under these modifiers, the
    // candidate is refused for all of them.
    const auto isFree = [&](const Candidate& candidate) {
        for (const PhysicalKey& key : candidate.keys) {
            const KeyChord chord{candidate.modifiers, key};
            if (terminal.contains(chord) || m_owners.contains(chord))
                return false;
        }
        return true;
    };

    for (const Claim& claim : claims) {
        const ShortcutEntry& e = inventory.at(claim.entry);
        EntryChords& entryChords = m_entries[claim.entry];
        AssignedChord& chord = claim.alternate ? *entryChords.alternate : entryChords.binding;
        const ShortcutBinding& binding = claim.alternate ? *e.alternate : e.binding;
        const QList<Candidate> options = candidates(binding, chord, layout);

        // Who holds the declared chord, for the flag that explains the move.
        for (const PhysicalKey& key : chord.keys) {
            const KeyChord declared{chord.modifiers, key};
            if (const auto owner = m_owners.constFind(declared); owner != m_owners.cend()) {
                chord.yieldedTo = owner->id;
                break;
            }
            if (terminal.contains(declared)) {
                chord.yieldedToTerminal = true;
                break;
            }
        }

        // On a German layout "/" is Shift+7. If Ctrl+Shift+7 is held already, Command+/ tries
        // Ctrl+Shift+Alt+7, then Ctrl+Shift with the key that has "/" on a U.S. board, then that
        // key with Alt.
        const auto chosen = std::find_if(options.cbegin(), options.cend(), isFree);
        if (chosen == options.cend()) {
            // Only the keys go; modifiers and faces still describe the chord that was wanted.
            chord.outcome = Outcome::taken;
            chord.keys.clear();
            continue;
        }
        chord.outcome = chosen->outcome;
        chord.modifiers = chosen->modifiers;
        chord.keys = chosen->keys;
        chord.faces = chosen->faces;
        for (int index = 0; index < chord.keys.size(); ++index)
            m_owners.insert(KeyChord{chord.modifiers, chord.keys.at(index)}, Hit{e.id, claim.alternate, index});
    }
}

const EntryChords* ChordMap::entry(const ShortcutID& id) const
{
    for (const EntryChords& e : m_entries) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// The layout must not be null, since building the map dereferences it.
std::shared_ptr<const ChordMap> ChordMap::shared(const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    // The last layout asked for and its map. The layout is held weakly: while
    // it lives it is the same object, and a layout never changes.
    static std::mutex guard;
    static std::weak_ptr<const KeyboardLayoutSource> lastLayout;
    static std::shared_ptr<const ChordMap> lastMap;
    const std::lock_guard lock(guard);
    // Compares objects, not contents, so an equal layout in another object builds a new map. An
    // expired layout locks to null and cannot be mistaken for a new one at the same address.
    // Building under the lock makes a second caller wait instead of building again; holders of the
    // old map keep it alive.
    if (!lastMap || lastLayout.lock() != layout) {
        lastMap = std::make_shared<const ChordMap>(*layout);
        lastLayout = layout;
    }
    return lastMap;
}

// Looks at the main binding only; an alternate is reached through entry.
std::optional<KeyChord> ChordMap::chord(const ShortcutID& id) const
{
    const EntryChords* found = entry(id);
    if (!found || found->binding.isDead() || found->binding.keys.isEmpty())
        return std::nullopt;
    return KeyChord{found->binding.modifiers, found->binding.keys.first()};
}

// The modifiers must match exactly, so an extra Alt finds a different shortcut or none.
std::optional<ChordMap::Hit> ChordMap::find(const KeyChord& chord) const
{
    if (const auto found = m_owners.constFind(chord); found != m_owners.cend())
        return *found;
    return std::nullopt;
}

QStringList ChordMap::modifierNames(ModifierSet held)
{
    QStringList names;
    if (held.contains(ModifierSet::control))
        names << QStringLiteral("Ctrl");
    if (held.contains(ModifierSet::shift))
        names << QStringLiteral("Shift");
    if (held.contains(ModifierSet::option))
        names << QStringLiteral("Alt");
    if (held.contains(ModifierSet::command))
        names << QStringLiteral("Super");
    return names;
}

// Only a–z are raised, so a face such as "ß" stays one character instead of becoming "SS". A face
// missing from the table comes back unchanged.
QString ChordMap::keyName(const QString& face)
{
    if (face.size() == 1 && face.front() >= u'a' && face.front() <= u'z')
        return face.toUpper();
    static const QHash<QString, QString> names{
        {QStringLiteral("⇥"), QStringLiteral("Tab")},        {QStringLiteral("⌫"), QStringLiteral("Backspace")},
        {QStringLiteral("return"), QStringLiteral("Enter")}, {QStringLiteral("esc"), QStringLiteral("Esc")},
        {QStringLiteral("space"), QStringLiteral("Space")},  {QStringLiteral("▲"), QStringLiteral("↑")},
        {QStringLiteral("▼"), QStringLiteral("↓")},          {QStringLiteral("◀"), QStringLiteral("←")},
        {QStringLiteral("▶"), QStringLiteral("→")},
    };
    return names.value(face, face);
}

// Control and option with the face "⇥" give "Ctrl+Alt+Tab". A click ignores the faces, and with
// neither only the modifiers are named.
QString ChordMap::chordText(ModifierSet held, const QStringList& faces, bool click)
{
    QStringList parts = modifierNames(held);
    if (click) {
        parts << QStringLiteral("click");
    } else if (!faces.isEmpty()) {
        QStringList names;
        for (const QString& face : faces)
            names << keyName(face);
        parts << names.join(u'–');
    }
    return parts.join(u'+');
}

// With AltGr the right key selects further characters and cannot serve as Alt, so it must not be
// drawn as held.
QList<PhysicalKey> ChordMap::modifierKeys(ModifierSet held, const KeyboardLayoutSource& layout)
{
    QList<PhysicalKey> keys = held.keys();
    if (layout.hasAltGr())
        keys.removeAll(PhysicalKey::optionRight);
    return keys;
}

// The legend goes first, so the names below apply only to keys the layout gives none. Unlike
// faceOn it can return nothing, as it does not fall back to the key code.
std::optional<QString> ChordMap::capFace(const PhysicalKey& key, const KeyboardLayoutSource& layout)
{
    if (const std::optional<KeyLegend> legend = layout.legend(key))
        return legend->unshifted;
    if (key == PhysicalKey::controlLeft)
        return QStringLiteral("ctrl");
    if (key == PhysicalKey::optionLeft)
        return QStringLiteral("alt");
    if (key == PhysicalKey::optionRight)
        return layout.hasAltGr() ? QStringLiteral("altgr") : QStringLiteral("alt");
    if (key == PhysicalKey::commandLeft || key == PhysicalKey::commandRight)
        return QStringLiteral("super");
    if (key == PhysicalKey::shiftLeft || key == PhysicalKey::shiftRight)
        return QStringLiteral("shift");
    return key.namedFace();
}

} // namespace orlo
