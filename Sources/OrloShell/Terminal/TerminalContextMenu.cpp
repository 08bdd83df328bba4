/*
 * Builds the terminal's context menu from a plain table: sections fixes order, titles and enabled
 * states without touching a widget, and menu filters that table and turns what is left into Qt
 * actions. Nothing acts on the terminal here; a triggered entry only passes its action to the
 * caller's perform.
 */
#include "OrloShell/Terminal/TerminalContextMenu.h"

#include <QMenu>

namespace orlo::TerminalContextMenu {

QList<QList<Item>> sections(bool hasSelection)
{
    return {
        {
            {TerminalContextAction::copy, QStringLiteral("Copy"), hasSelection},
            {TerminalContextAction::paste, QStringLiteral("Paste"), true},
        },
        {
            {TerminalContextAction::addSelectionToNext, QStringLiteral("Add Selection to Next"), hasSelection},
            {TerminalContextAction::recordSelectionAsNote, QStringLiteral("Record Selection as Note…"), hasSelection},
        },
    };
}

QMenu* menu(QWidget* parent, bool hasSelection, bool withApplicationActions,
            const std::function<void(TerminalContextAction)>& perform)
{
    auto* menu = new QMenu(parent);
    menu->setSeparatorsCollapsible(false);
    const QList<QList<Item>> all = sections(hasSelection);
    for (qsizetype s = 0; s < all.size(); ++s) {
        QList<Item> kept;
        for (const Item& item : all[s]) {
            const bool own = item.action == TerminalContextAction::copy || item.action == TerminalContextAction::paste;
            if (own || withApplicationActions)
                kept.append(item);
        }
        if (kept.isEmpty())
            continue;
        // Separators go in only after entries exist, and a section filtered down to nothing has
        // already been skipped, so no line dangles at either end.
        if (s > 0 && !menu->actions().isEmpty())
            menu->addSeparator();
        for (const Item& item : kept) {
            QAction* action = menu->addAction(item.title);
            action->setEnabled(item.isEnabled);
            action->setData(QVariant::fromValue(int(item.action)));
            const TerminalContextAction chosen = item.action;
            // The lambda copies perform and chosen because both outlive this call; with menu as
            // context, the connection ends with the menu.
            QObject::connect(action, &QAction::triggered, menu, [perform, chosen] { perform(chosen); });
        }
    }
    return menu;
}

} // namespace orlo::TerminalContextMenu
