#include "OrloShell/Terminal/TerminalContextMenu.h"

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

} // namespace orlo::TerminalContextMenu
