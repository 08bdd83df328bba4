/*
 * Spells a modifier set as glyphs and lists the keys that can hold it, testing the four members
 * one at a time in a fixed order.
 */
#include "OrloCore/Shortcuts/ModifierSet.h"

namespace orlo {

QString ModifierSet::glyphs() const
{
    QString text;
    if (contains(control))
        text += u'⌃';
    if (contains(option))
        text += u'⌥';
    if (contains(shift))
        text += u'⇧';
    if (contains(command))
        text += u'⌘';
    return text;
}

QList<PhysicalKey> ModifierSet::keys() const
{
    QList<PhysicalKey> keys;
    // Only the left Ctrl key is listed, as the drawn boards have no right one.
    if (contains(control))
        keys << PhysicalKey::controlLeft;
    if (contains(option))
        keys << PhysicalKey::optionLeft << PhysicalKey::optionRight;
    if (contains(shift))
        keys << PhysicalKey::shiftLeft << PhysicalKey::shiftRight;
    if (contains(command))
        keys << PhysicalKey::commandLeft << PhysicalKey::commandRight;
    return keys;
}

} // namespace orlo
