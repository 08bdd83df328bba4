#pragma once

// A shell panel's terminal on screen with the keyboard, registered as a
// dictation target, running a script: what the dictation tests speak into.

#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/PanelDictation.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/Shell/ShellPanelSpec.h"

#include <QApplication>
#include <QtTest>

namespace orlo::test {

struct DictationTerminal {
    TerminalPanelController controller{QStringLiteral("p1"), QStringLiteral("t")};
    DictatablePanel* panel = nullptr;

    // Starts the script and gives the terminal the keyboard; the check fails
    // when the window or the panel never takes it.
    void open(DictationCoordinator& coordinator, const QString& script, int width)
    {
        controller.start(shellPanelSpec(script));
        QWidget* view = controller.terminalView();
        view->resize(width, 200);
        view->show();
        QApplication::setActiveWindow(view);
        QVERIFY(QTest::qWaitForWindowActive(view));
        panel = DictatablePanel::forTerminal(controller, coordinator);
        view->setFocus();
        QTRY_VERIFY(panel->isFocused());
    }
};

} // namespace orlo::test
