#pragma once

#include "OrloShell/Terminal/TerminalContextAction.h"

#include <QList>
#include <QString>

namespace orlo {

namespace TerminalContextMenu {

struct Item {
    TerminalContextAction action;
    QString title;
    bool isEnabled = false;
    bool operator==(const Item&) const = default;
};

// The menu's two sections: Copy and Paste, then the two application actions.
// Everything but Paste needs a selection.
QList<QList<Item>> sections(bool hasSelection);

} // namespace TerminalContextMenu

} // namespace orlo
