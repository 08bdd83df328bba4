// Push-to-talk heard through a real microphone: a sound server of the test's
// own plays a person's recording ("go forward ten meters") into the default
// microphone while the chord is held, the first time in the process and then
// once more, into a terminal panel that has the focus. Listening shows from
// the press, the first hold types the words, and the second hold's words
// follow the first's after a space.

#include "DictationTerminal.h"
#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/DictationViews.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Dictation/PanelDictation.h"
#include "Orlo/Dictation/SpeechModel.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/PrivatePulseAudio.h"
#include "Support/Shell/ShellPanelSpec.h"
#include "Support/SpeechRecordings.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 60000;

// The line the terminal shows under "ready": what was typed at it.
QString typedLine(const TerminalPanelController& controller)
{
    const QStringList lines = controller.screenText().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String("ready"))
            return lines[i + 1].trimmed();
    return {};
}

} // namespace

class DictationFromAMicrophoneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivatePulseAudio> m_sound;

private slots:
    void initTestCase()
    {
        if (const QString missing = PrivatePulseAudio::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(goForward().path))
            QSKIP("the speech model or the recordings are not installed");
        m_sound = std::make_unique<PrivatePulseAudio>();
        const QString failure = m_sound->ready();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Before anything of this process asks for a microphone.
        qputenv("PULSE_SERVER", m_sound->address().toUtf8());
    }

    void twoHoldsIntoATerminal()
    {
        LiveSpeechEngine engine;
        engine.setFinishTimeout(patience);
        DictationCoordinator coordinator(engine);
        DictationIndicator indicator(coordinator, QStringLiteral("Ctrl+Shift+D"));
        indicator.show();

        DictationTerminal terminal;
        terminal.open(coordinator, QStringLiteral("printf 'ready\\n'; cat"), 900);
        if (QTest::currentTestFailed())
            return;
        TerminalPanelController& controller = terminal.controller;
        QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains(QStringLiteral("ready")), patience);

        for (int hold = 1; hold <= 2; ++hold) {
            coordinator.press();
            // Listening shows before a word is spoken.
            QTRY_VERIFY2(coordinator.isRecording(), qPrintable(QStringLiteral("hold %1").arg(hold)));
            QVERIFY2(indicator.isVisible() && indicator.soundWave()->isVisible(), qPrintable(QStringLiteral("hold %1").arg(hold)));
            const QString failure = m_sound->play(goForward().path);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QTest::qWait(300); // the sound server's latency
            coordinator.stop(); // the chord is let go
            QVERIFY2(QTest::qWaitFor([&] { return typedLine(controller).count(QStringLiteral("go forward")) == hold; },
                                     patience),
                     qPrintable(QStringLiteral("hold %1 typed: [%2]").arg(hold).arg(typedLine(controller))));
        }
        // Two recordings of the same words: each hold's words, with their
        // spaces, and one space between the holds.
        const QString line = typedLine(controller);
        const qsizetype second = line.lastIndexOf(QStringLiteral("go forward"));
        QVERIFY2(second > 0 && line.at(second - 1) == QLatin1Char(' ') && line.at(second - 2) != QLatin1Char(' '),
                 qPrintable(line));
        QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("forward\\S|\\Sgo forward"))), qPrintable(line));
        controller.terminate(1);
    }
};

QTEST_MAIN(DictationFromAMicrophoneTest)
#include "tst_DictationFromAMicrophone.moc"
