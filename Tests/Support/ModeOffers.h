#pragma once

// For tests of the application layer with the real Claude Code. Header-only,
// because the support libraries link the lower layers.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtTest>

namespace orlo::test {

// A dialog Claude Code draws on its own (an offer to change its permission
// mode) holds every request back; it is a question to the user, who declines
// it (Escape, at most every 3 s per panel).
inline void declineModeOffers(AppEnvironment& environment, QHash<QString, QElapsedTimer>& declinedAt)
{
    WorkspaceController* workspace = environment.workspace();
    for (const Panel& panel : workspace->runningAgentPanels()) {
        const QString screen = workspace->controller(panel.id)->screenText();
        if (!screen.contains(QStringLiteral("Make auto mode your default permission mode?")))
            continue;
        QCOMPARE(environment.handoffReadiness(panel.id), std::optional(HandoffWait::promptOnScreen));
        if (screen.contains(QStringLiteral("esc to decline"))) {
            const auto shown = workspace->showingPrompt(panel.id);
            QVERIFY2(shown && shown->kind == ApprovalPrompt::Kind::question, qPrintable(screen));
        }
        QVERIFY(!screen.contains("Before we close"));
        if (declinedAt.contains(panel.id) && declinedAt[panel.id].elapsed() < 3000)
            continue;
        declinedAt[panel.id].start();
        workspace->controller(panel.id)->send(QStringLiteral("\x1b"));
    }
}

} // namespace orlo::test
