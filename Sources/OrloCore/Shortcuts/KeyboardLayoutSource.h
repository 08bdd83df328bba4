#pragma once

#include "OrloCore/Shortcuts/KeyboardGeometry.h"
#include "OrloCore/Shortcuts/PhysicalKey.h"

#include <QString>

#include <optional>

namespace orlo {

// What a key types on a layout: with no modifier, and with Shift when that is
// different and known.
struct KeyLegend {
    QString unshifted;
    std::optional<QString> shifted;

    KeyLegend() = default;
    KeyLegend(QString u, std::optional<QString> s = std::nullopt) : unshifted(std::move(u)), shifted(std::move(s)) {}
    bool operator==(const KeyLegend&) const = default;
};

// The keyboard layout the shortcuts are resolved on and the key map draws:
// the live layout of the desktop, or one of the reference layouts. Answers
// synchronously, from tables computed ahead.
class KeyboardLayoutSource {
public:
    virtual ~KeyboardLayoutSource() = default;

    // The name shown for the layout, for example "U.S. · QWERTY".
    virtual QString displayName() const = 0;
    // The board this layout is drawn on.
    virtual const KeyboardGeometry& geometry() const = 0;
    // What the key types, or none for a key that types no character the layout
    // can name (named keys, function keys, a key the board lacks).
    // On a layout whose letters are not Latin (Russian, Greek) a letter key's
    // legend is its Latin level, as terminals and browsers read chords there:
    // the key that types "е" is Ctrl+Shift+T's key.
    virtual std::optional<KeyLegend> legend(const PhysicalKey& key) const = 0;
    // What the key types on the layout itself; the legend where the two agree.
    virtual std::optional<KeyLegend> typedLegend(const PhysicalKey& key) const { return legend(key); }
    // The right Alt key is AltGr: it picks further characters instead of
    // acting as Alt (German, French and most European layouts).
    virtual bool hasAltGr() const { return false; }
};

} // namespace orlo
