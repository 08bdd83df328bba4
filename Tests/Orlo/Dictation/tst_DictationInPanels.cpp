// Push-to-talk into terminal panels of a workspace window wired as the
// application wires it: whichever terminal has the keyboard focus, in a
// single pane or in a grid, takes the words; the chip shows while it can.

#include "Orlo/App/FrameWiring.h"
#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/DictationViews.h"
#include "Orlo/Dictation/FedAudioCapture.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Dictation/SpeechModel.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/KeyboardLayouts.h"
#include "Support/SpeechRecordings.h"
#include "../UI/Window/WindowFixture.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Upper bound in milliseconds for the slow waits. Each wait ends as soon as its condition holds,
// so a fast run does not pay for it.
constexpr int patience = 30000;

} // namespace

class DictationInPanelsTest : public QObject {
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<bool>("grid");
        QTest::newRow("one pane") << false;
        QTest::newRow("grid of two, the second pane") << true;
    }

    // The user clicks into a terminal, holds Ctrl+Shift+D, says "go forward
    // ten meters" (a person's recording) and lets go: the program in that
    // terminal reads exactly those words.
    void layouts()
    {
        QFETCH(bool, grid);
        if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(test::goForward().path))
            QSKIP("the speech model or the recordings are not installed");
        const QByteArray samples = test::speechSamples(test::goForward().path);
        // Set by the factory below once an engine is made, and only borrowed: the engine belongs
        // to whoever called the factory. Declared before the fixture, so the reference the lambdas
        // keep outlives it.
        LiveSpeechEngine* made = nullptr;
        WindowFixture f({}, false, [samples, &made](AppEnvironment::Services& s) {
            s.makeSpeechEngine = [samples, &made]() -> std::unique_ptr<SpeechEngine> {
                // The recording stands in for the microphone. Samples are captured by value, so
                // every capture the engine asks for starts with its own copy.
                auto engine = std::make_unique<LiveSpeechEngine>(
                    [samples] { return std::make_unique<FedAudioCapture>(samples); }, SpeechModel::usEnglish());
                engine->setFinishTimeout(60000);
                made = engine.get();
                return engine;
            };
            s.keyboardLayout = [] { return test::borrowed(*xkbLayout(QStringLiteral("us"))); };
        });
        const std::unique_ptr<PanelFrames> frames = test::windowFrames(f);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        const Panel first = f.shell(project.id);
        // In the grid row the target is the second panel, so words sent to the first one would
        // fail the test. With one pane both names mean the same panel.
        const Panel target = grid ? f.shell(project.id) : first;
        if (grid)
            QVERIFY(f.env->viewState()->createGrid(first.id, target.id, project.id));
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        f.env->startIfNeeded(nullptr);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        OrloTerminalView* terminal = f.controller()->controller(target.id)->terminalView();
        QTRY_VERIFY(terminal->isVisible());
        if (grid)
            QTRY_VERIFY(f.controller()->controller(first.id)->terminalView()->isVisible());
        QTest::mouseClick(terminal, Qt::LeftButton, {}, terminal->rect().center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
        QTRY_VERIFY(window->dictationIndicator()->isVisible());
        // The shell is at its prompt.
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller()->controller(target.id)->screenText().trimmed().isEmpty(), patience);
        // The quotes split inside "ready" keep the echoed command line from matching the wait
        // below; only the output of printf does. Raw mode hands bytes over without waiting for
        // Enter, and dd takes exactly 21, the length of "go forward ten meters" (2+1+7+1+3+1+6). A
        // leading space would push out the last letter and print "got:[ go forward ten meter]".
        QTest::keyClicks(terminal, QStringLiteral("stty raw -echo; printf 'rea''dy\\r\\n'; a=$(dd bs=1 count=21 2>/dev/null); "
                                                  "printf 'got:[%s]\\r\\n' \"$a\""));
        QTest::keyClick(terminal, Qt::Key_Return);
        TerminalPanelController* controller = f.controller()->controller(target.id);
        // printf runs after stty, so from here on the terminal is raw and dictated bytes go to dd,
        // not to the shell's prompt.
        QTRY_VERIFY_WITH_TIMEOUT(controller->screenText().contains(QStringLiteral("ready")), patience);

        DictationCoordinator* dictation = f.env->dictation();
        // Only the press is sent; the chord stays held until the release further down, as in a
        // real hold.
        QTest::keyPress(terminal, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(dictation->isRecording());
        QCOMPARE(dictation->recordingTargetId(), std::optional(QStringLiteral("panel.") + target.id));
        QVERIFY(made);
        auto* capture = qobject_cast<FedAudioCapture*>(made->capture());
        QVERIFY(capture);
        // Letting go earlier would end the recording with part of the speech still unfed.
        QTRY_VERIFY_WITH_TIMEOUT(capture->isDrained(), patience);
        QTest::keyRelease(terminal, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        // The last words may arrive only after the release, so the result is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(controller->screenText().contains(QStringLiteral("got:[go forward ten meters]")), patience);
    }
};

QTEST_MAIN(DictationInPanelsTest)
#include "tst_DictationInPanels.moc"
