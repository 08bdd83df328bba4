#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

struct xkb_keymap;

namespace orlo {

// The names an XKB keymap is compiled from.
struct XkbNames {
    QString rules;
    QString model;
    QString layout;
    QString variant;
    QString options;

    bool operator==(const XkbNames&) const = default;
};

// The user's keyboard layout read through libxkbcommon: a snapshot of the
// layout's name and of what each of the 48 character keys types with no
// modifier and with Shift, taken when it is made (KeyboardLayoutWatcher makes
// a new one when the X server's layout changes). A letter key that types no
// Latin letter takes its legend from the keymap's first Latin layout, else
// from U.S.
class XkbKeyboardLayoutSource final : public KeyboardLayoutSource {
public:
    // The desktop's current layout. On X11 the server's keymap and active
    // group; elsewhere the layout the desktop names (desktopNames()); else U.S.
    // Never fails: without any keymap it is named "Keyboard", has no legends
    // and the ANSI board.
    static std::unique_ptr<KeyboardLayoutSource> current();
    // A keymap compiled from names (rules default to "evdev"); null when they
    // do not compile.
    static std::unique_ptr<XkbKeyboardLayoutSource> fromNames(const XkbNames& names);
    // The layout the desktop names: the XKB_DEFAULT_* variables, KDE's
    // kxkbrc under configHome, then the system keyboard file (Debian's
    // /etc/default/keyboard). The first of a list of layouts is taken. Empty
    // names when none of them names a layout.
    static XkbNames desktopNames(const QProcessEnvironment& environment, const QString& configHome,
                                 const QString& systemKeyboardFile);

    QString displayName() const override { return m_displayName; }
    const KeyboardGeometry& geometry() const override { return *m_geometry; }
    std::optional<KeyLegend> legend(const PhysicalKey& key) const override;
    std::optional<KeyLegend> typedLegend(const PhysicalKey& key) const override;
    bool hasAltGr() const override { return m_altGr; }

private:
    XkbKeyboardLayoutSource() = default;
    // Reads the legends of one layout (group) of a keymap. Models without
    // the key left of Z (pc101, pc104) get no legend for it, so the ANSI board.
    XkbKeyboardLayoutSource(xkb_keymap* keymap, quint32 layout, const QString& model);

    QString m_displayName = QStringLiteral("Keyboard");
    const KeyboardGeometry* m_geometry = &KeyboardGeometry::ansi();
    QHash<QString, KeyLegend> m_legends;
    QHash<QString, KeyLegend> m_typed; // where the layout itself types otherwise
    bool m_altGr = false;
};

} // namespace orlo
