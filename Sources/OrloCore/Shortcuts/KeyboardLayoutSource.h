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
    virtual std::optional<KeyLegend> legend(const PhysicalKey& key) const = 0;
    // The right Alt key is AltGr: it picks further characters instead of
    // acting as Alt (German, French and most European layouts).
    virtual bool hasAltGr() const { return false; }
};

} // namespace orlo
