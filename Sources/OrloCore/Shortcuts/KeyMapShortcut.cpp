/*
 * Decides whether a key press runs one of the application's shortcuts: match() rejects presses
 * that cannot be chords, asks typedBeyondLegend() about the typed text, then looks up modifiers
 * and position in the shared ChordMap.
 */
#include "OrloCore/Shortcuts/KeyMapShortcut.h"

namespace orlo {

bool KeyMapShortcut::typedBeyondLegend(const KeyPress& press, const KeyboardLayoutSource& layout)
{
    if (press.text.isEmpty())
        return false;
    // Ctrl with K types U+000B, which is not printable, so such a press stays a chord candidate.
    for (const QChar c : press.text) {
        if (!c.isPrint())
            return false;
    }
    const QString typed = press.text.toLower();
    const auto carries = [&typed](const std::optional<KeyLegend>& legend) {
        return typed == legend->unshifted.toLower() || (legend->shifted && typed == legend->shifted->toLower());
    };
    const std::optional<KeyLegend> legend = layout.legend(press.key);
    if (!legend)
        return false;
    const std::optional<KeyLegend> typedLegend = layout.typedLegend(press.key);
    return !carries(legend) && !(typedLegend && carries(typedLegend));
}

std::optional<ChordMap::Hit> KeyMapShortcut::match(const KeyPress& press,
                                                   const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    if (!press.isKeyDown || press.modifiers.isEmpty() || press.key.code.isEmpty() || press.altGr)
        return std::nullopt;
    // Must precede the lookup, which sees only modifiers and position and would take composed text
    // for a chord.
    if (typedBeyondLegend(press, *layout))
        return std::nullopt;
    return ChordMap::shared(layout)->find(KeyChord{press.modifiers, press.key});
}

bool KeyMapShortcut::isOrloChord(const KeyPress& press, const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    return match(press, layout).has_value();
}

} // namespace orlo
