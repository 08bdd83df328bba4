/*
 * Turns a declared binding into the keys, chip texts and warnings that apply on one keyboard
 * layout. The factories fill in only the fields their kind uses, and resolve() switches on that
 * kind. Character kinds go through findCharacter(), which scans the layout's caps, while physical
 * keys and clicks need no search and so can never be unreachable. Nothing is cached, so a binding
 * has to be resolved again when the layout changes.
 */
#include "OrloCore/Shortcuts/ShortcutBinding.h"

namespace orlo {

// The initialisers here and in the other factories are positional and must follow the member
// order: kind, characters, key, modifiers.
ShortcutBinding ShortcutBinding::character(QString c, ModifierSet modifiers)
{
    return {Kind::character, {std::move(c)}, {}, modifiers};
}

ShortcutBinding ShortcutBinding::physical(PhysicalKey key, ModifierSet modifiers)
{
    return {Kind::physical, {}, std::move(key), modifiers};
}

ShortcutBinding ShortcutBinding::characterRange(QStringList characters, ModifierSet modifiers)
{
    return {Kind::characterRange, std::move(characters), {}, modifiers};
}

ShortcutBinding ShortcutBinding::click(ModifierSet modifiers)
{
    return {Kind::click, {}, {}, modifiers};
}

namespace {

// Normalising to form C lets an "é" stored as one code point equal an "e" followed by a combining
// accent. The plain comparison comes first to spare that work.
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool isLetter(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Decoding to UCS-4 keeps a surrogate pair together, so a letter outside the basic plane is
    // judged as one code point.
    const char32_t first = text.toUcs4().value(0);
    return QChar::isLetter(first);
}

} // namespace

std::optional<FoundCharacter> findCharacter(const QString& character, const KeyboardLayoutSource& layout)
{
    const bool letter = isLetter(character);
    const QString lowered = letter ? character.toLower() : QString();
    for (const QList<KeyCap>& row : layout.geometry().rows) {
        for (const KeyCap& cap : row) {
            if (cap.isFunctionRow)
                continue;
            const std::optional<KeyLegend> legend = layout.legend(cap.key);
            if (!legend)
                continue;
            if (sameText(legend->unshifted, character))
                return FoundCharacter{cap.key, legend->unshifted, false};
            // Each cap is tested in full before the next, so a shifted match here wins over an
            // unshifted match on a later cap.
            if (legend->shifted && sameText(*legend->shifted, character))
                return FoundCharacter{cap.key, legend->unshifted, true};
            // Catches caps whose unshifted legend is upper case: "a" finds a cap printing "A"
            // without counting as shifted.
            if (letter && sameText(legend->unshifted.toLower(), lowered))
                return FoundCharacter{cap.key, legend->unshifted, false};
        }
    }
    return std::nullopt;
}

ShortcutResolution ShortcutBinding::resolve(const KeyboardLayoutSource& layout) const
{
    ShortcutResolution resolution;
    resolution.modifiers = modifiers;
    switch (kind) {
    case Kind::character: {
        const QString c = characters.value(0);
        const std::optional<FoundCharacter> found = findCharacter(c, layout);
        if (!found) {
            resolution.unreachable = c;
            break;
        }
        resolution.keys = {found->key};
        resolution.chipFaces = {found->face};
        resolution.reachedViaShift = found->viaShift;
        // On a US layout "?" is found on the slash key, giving Relabel{"?", "/"} and
        // reachedViaShift true.
        if (found->face != c)
            resolution.relabelled = Relabel{c, found->face};
        break;
    }
    case Kind::physical: {
        resolution.keys = {key};
        if (const std::optional<KeyLegend> legend = layout.legend(key))
            resolution.chipFaces = {legend->unshifted};
        else
            resolution.chipFaces = {key.namedFace().value_or(key.code)};
        break;
    }
    case Kind::characterRange: {
        QList<FoundCharacter> found;
        // All or nothing: keys are filled in only after every character is found, so one missing
        // character leaves them empty and the result dead.
        for (const QString& c : characters) {
            std::optional<FoundCharacter> one = findCharacter(c, layout);
            if (!one) {
                resolution.unreachable = c;
                return resolution;
            }
            found.append(*one);
        }
        for (qsizetype i = 0; i < found.size(); ++i) {
            resolution.keys.append(found.at(i).key);
            resolution.reachedViaShift = resolution.reachedViaShift || found.at(i).viaShift;
            // Only the first mismatch is kept. With the digits on a French AZERTY layout that is
            // "1" printed as "&".
            if (!resolution.relabelled && found.at(i).face != characters.at(i))
                resolution.relabelled = Relabel{characters.at(i), found.at(i).face};
        }
        if (!found.isEmpty()) {
            resolution.chipFaces.append(found.first().face);
            if (found.size() > 1)
                resolution.chipFaces.append(found.last().face);
        }
        break;
    }
    case Kind::click:
        // No keys and no unreachable character, so isDead() stays false for a click.
        resolution.chipFaces = {QStringLiteral("-click")};
        break;
    }
    return resolution;
}

} // namespace orlo
