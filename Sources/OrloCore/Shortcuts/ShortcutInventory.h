#pragma once

#include "OrloCore/Shortcuts/ShortcutBinding.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// A shortcut's identifier; compares by its raw value, exactly.
struct ShortcutID {
    QString rawValue;

    ShortcutID() = default;
    explicit ShortcutID(QString raw) : rawValue(std::move(raw)) {}
    bool operator==(const ShortcutID&) const = default;

    static const ShortcutID nextPanel, nextPage, nextPageBrackets, focusPaneHorizontal, focusPaneVertical, home,
        searchSessions, newPanel, newAgent, newAgentInWorktree, newWindow, addSelectionToNext,
        recordSelectionAsNote, closePanel, closePanelWithoutHandoff, removeFromView, toggleMode, toggleSidebar,
        biggerText, smallerText, actualSize, find, findNext, panelByNumber, spaceByNumber, skyView, breakOverlay,
        dictation, openFileLink, pageBack, pageForward, pageReload, keyMap, settings, rebuildAndRestart;
};

inline size_t qHash(const ShortcutID& id, size_t seed = 0) { return ::qHash(id.rawValue, seed); }

// The groups the key map lists shortcuts under, in declaration order.
enum class ShortcutGroup { moveAround, startSomething, stopSomething, changeTheView, findInAPage, jumpByNumber, nowhereInAMenu, orloItself };
QString title(ShortcutGroup group);
QList<ShortcutGroup> allShortcutGroups();

// ordinary; irreversible: cannot be taken back; conditional: happens only under
// a condition the note names.
enum class Consequence { ordinary, irreversible, conditional };
// menu: a menu item carries the chord; monitorOnly: a key monitor or click
// handler elsewhere catches it, and no menu item shows it.
enum class Discoverability { menu, monitorOnly };
enum class Availability { always, browserPanels, devBuilds };

struct ShortcutEntry {
    ShortcutID id;
    ShortcutGroup group = ShortcutGroup::moveAround;
    QString title;
    QString note;
    QString headline;
    QString explanation;
    ShortcutBinding binding;
    std::optional<ShortcutBinding> alternate;
    Consequence consequence = Consequence::ordinary;
    Discoverability discoverability = Discoverability::menu;
    Availability availability = Availability::always;
    bool isEssential = false;

    bool operator==(const ShortcutEntry&) const = default;
};

// The one place every keyboard shortcut of the application is declared.
namespace ShortcutInventory {

// The 32 entries, grouped in group order; built once on first use.
const QList<ShortcutEntry>& all();
// The first entry with this identifier, none when there is none.
const ShortcutEntry* entry(const ShortcutID& id);

} // namespace ShortcutInventory

} // namespace orlo
