#pragma once

#include "OrloShell/Terminal/TerminalContextAction.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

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

// The menu of those sections, owned by parent: Copy and Paste always, the
// application's actions only when something takes them; each choice goes to
// perform.
QMenu* menu(QWidget* parent, bool hasSelection, bool withApplicationActions,
            const std::function<void(TerminalContextAction)>& perform);

} // namespace TerminalContextMenu

} // namespace orlo
