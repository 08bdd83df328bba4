#include "Orlo/Dictation/DictationViews.h"
#include "DictationTerminal.h"
#include "Support/Shell/ShellPanelSpec.h"
#include "Orlo/Dictation/FedAudioCapture.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Dictation/PanelDictation.h"

#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/SpeechRecordings.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QtTest>

using namespace orlo;

namespace {

constexpr int patience = 20000;

// An engine the test drives by hand.
class HandEngine : public SpeechEngine {
public:
    std::function<void(const QString&)> onPartial;
    std::function<void(double)> onLevel;
    std::function<void(const SpeechError&)> onError;
    bool start(std::function<void(const QString&)> partial, std::function<void(double)> level,
               std::function<void(const SpeechError&)> error) override
    {
        onPartial = std::move(partial);
        onLevel = std::move(level);
        onError = std::move(error);
        return true;
    }
    void stop() override {}
};

DictationCoordinator::RequestAuthorization answering(bool granted)
{
    return [granted](std::function<void(bool)> answer) { answer(granted); };
}

// The share of a picture's pixels that are clearly red.
double redShare(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            red += p.red() > 90 && p.red() > 2 * p.green() && p.red() > 2 * p.blue();
        }
    }
    return double(red) / (image.width() * image.height());
}

// The share of a picture's pixels close to a colour.
double share(const QImage& image, const QColor& colour)
{
    int close = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            close += std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40
                     && std::abs(p.blue() - colour.blue()) < 40 && p.alpha() > 128;
        }
    }
    return double(close) / (image.width() * image.height());
}

QImage render(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + QTest::currentTestFunction() + "-"
                   + widget.objectName() + ".png");
    return image;
}

} // namespace

// Dictation's views: what a panel target types, fields as targets, the
// microphone button and the toolbar chip in their states, and real recorded
// speech typed into a real terminal.
class DictationViewsTest : public QObject {
    Q_OBJECT

private slots:
    void panelKeystrokes_data();
    void panelKeystrokes();
    void panelTargetsStartEmptyAndCleanWhatTheyType();
    void fieldsRecordWhileFocused();
    void microphoneButton();
    void indicatorAndSoundWave();
    void panelRecordingsKeepTheirWordsApart();
    void recordedSpeechIntoATerminal();
};

void DictationViewsTest::panelKeystrokes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("keys");
    const QString del(QChar(0x7F));
    QTest::newRow("first text") << "" << "run the build" << "run the build";
    QTest::newRow("a correction") << "hello word" << "hello world" << del + "ld";
    QTest::newRow("a changed last letter") << "abc" << "abd" << del + "d";
    QTest::newRow("shorter") << "abc" << "ab" << del;
    QTest::newRow("all new") << "abc" << "xy" << del + del + del + "xy";
    QTest::newRow("a combined character is one") << "cafe\u0301" << "cafe" << del + "e";
    QTest::newRow("a flag is one") << "go \U0001F1EB\U0001F1F7" << "go " << del;
}

void DictationViewsTest::panelKeystrokes()
{
    QFETCH(QString, typed);
    QFETCH(QString, wanted);
    QFETCH(QString, keys);
    QCOMPARE(PanelDictationTarget::keystrokes(typed, wanted), keys);
}

void DictationViewsTest::panelTargetsStartEmptyAndCleanWhatTheyType()
{
    QStringList sent;
    PanelDictationTarget target([&](const QString& keys) { sent << keys; });
    target.write("hello word");
    target.write("hello word"); // the same again: nothing
    target.write("hello world");
    QCOMPARE(sent, (QStringList{"hello word", QString(QChar(0x7F)) + "ld"}));
    QCOMPARE(target.read(), QString()); // a new recording starts from nothing
    QCOMPARE(target.lastSent(), QString());

    // Speech can never type a control character: no interrupt, no Enter, no
    // escape sequence; the erasing DELs of the rule still go.
    sent.clear();
    target.write("stop\x03 now\r\n");
    target.write("stop\x1b[A now\x7f!");
    target.write(QString::fromUtf8("ok\xc2\x9b""2J"));
    QCOMPARE(sent, (QStringList{"stop now", QString(4, QChar(0x7F)) + "[A now!", QString(11, QChar(0x7F)) + "ok2J"}));
}

// Recordings one after another into one panel: the next one's words follow
// the earlier ones' after a space while the line ends with them, also after
// the panel was focused again (a new target); not once the user typed there,
// whatever modifiers were pressed for the chord.
void DictationViewsTest::panelRecordingsKeepTheirWordsApart()
{
    HandEngine engine;
    DictationCoordinator coordinator(engine);
    QStringList sent;
    QWidget content;
    DictatablePanel panel(&content, QStringLiteral("panel.p1"), coordinator, [&](const QString& keys) { sent << keys; });
    panel.setFocused(true);
    const auto dictate = [&](const QString& words) {
        QCOMPARE(coordinator.activeTarget()->read(), QString());
        coordinator.activeTarget()->write(words);
    };
    dictate(QStringLiteral("go forward"));
    QTest::keyClick(&content, Qt::Key_Shift);
    QTest::keyClick(&content, Qt::Key_Control);
    dictate(QStringLiteral("ten meters"));
    panel.setFocused(false);
    panel.setFocused(true);
    dictate(QStringLiteral("now"));
    QTest::keyClick(&content, Qt::Key_Return);
    dictate(QStringLiteral("run the build"));
    QCOMPARE(sent, (QStringList{"go forward", " ten meters", " now", "run the build"}));
}

void DictationViewsTest::fieldsRecordWhileFocused()
{
    HandEngine engine;
    DictationCoordinator coordinator(engine, answering(true), [] { return true; });
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new QLineEdit("T", &window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    dictatable(first, "first", coordinator);
    dictatable(second, "second", coordinator);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    first->setFocus();
    QTRY_VERIFY(coordinator.hasFocusedField());
    QCOMPARE(coordinator.activeTarget()->id, QString("first"));
    coordinator.press();
    QCOMPARE(coordinator.recordingTargetId(), QString("first"));
    QCOMPARE(coordinator.baseText(), QString("T"));
    engine.onPartial("more words");
    second->setFocus(); // the recording's field loses the focus: it ends and writes
    QTRY_VERIFY(!coordinator.isRecording());
    QCOMPARE(first->text(), QString("T more words"));
    QCOMPARE(coordinator.activeTarget()->id, QString("second"));
    window.hide();
    QVERIFY(!coordinator.hasFocusedField());
}

void DictationViewsTest::microphoneButton()
{
    HandEngine engine;
    bool granted = true;
    DictationCoordinator coordinator(engine, [&](std::function<void(bool)> answer) { answer(granted); },
                                     [] { return true; });
    QWidget window;
    window.setPalette(QPalette(QColor(30, 30, 30)));
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* button = new MicButton("f", field, coordinator, "Ctrl+Shift+D", &window);
    button->setObjectName("mic");
    auto* other = new MicButton("g", new QLineEdit(&window), coordinator, "Ctrl+Shift+D", &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(button->isVisible());
    QCOMPARE(button->tooltipText(), QString("Dictate (Ctrl+Shift+D)"));
    QCOMPARE(redShare(render(*button)), 0.0);

    button->click(); // works without the focus
    QVERIFY(button->isRecording());
    QCOMPARE(button->tooltipText(), QString("Stop dictation (Ctrl+Shift+D)"));
    QCOMPARE(other->tooltipText(), QString("Dictate (Ctrl+Shift+D)"));
    QVERIFY(redShare(render(*button)) > 0.05);
    QVERIFY(!coordinator.hasFocusedField()); // and no chip would show
    engine.onPartial("typed by voice");
    other->click(); // another field's button stops this recording, starts none
    QVERIFY(!coordinator.isRecording());
    QCOMPARE(field->text(), QString("typed by voice"));

    // Refused in another run: no buttons at all.
    HandEngine refusedEngine;
    DictationCoordinator refused(refusedEngine, answering(false), [] { return true; });
    MicButton gone("f", field, refused, "Ctrl+Shift+D", &window);
    gone.show();
    gone.click();
    QCOMPARE(refused.permission(), DictationPermission::denied);
    QVERIFY(gone.isHidden());
}

void DictationViewsTest::indicatorAndSoundWave()
{
    HandEngine engine;
    DictationCoordinator coordinator(engine, answering(true), [] { return true; });
    QWidget window;
    window.setPalette(QPalette(QColor(236, 236, 236)));
    auto* indicator = new DictationIndicator(coordinator, "Ctrl+Shift+D", &window);
    indicator->setObjectName("chip");
    window.resize(300, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(indicator->isHidden()); // nothing dictatable has the focus

    coordinator.focusGained("panel.1", [] { return QString(); }, [](const QString&) {});
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->chordLabelText(), QString("Ctrl+Shift+D"));
    const QImage idle = render(*indicator);
    QCOMPARE(redShare(idle), 0.0);

    coordinator.press();
    QVERIFY(indicator->soundWave()->isVisible());
    QCOMPARE(indicator->soundWave()->history(), QList<double>(10, 0.0));
    for (double level : {0.2, 0.5, 1.0})
        engine.onLevel(level);
    const QList<double> history = indicator->soundWave()->history();
    QCOMPARE(history.size(), 10);
    QCOMPARE(history.mid(7), (QList<double>{0.2, 0.5, 1.0}));
    QTest::qWait(150); // the bars ease into place
    QVERIFY(redShare(render(*indicator)) > 0.01);

    engine.onError({SpeechError::Kind::serviceOff, {}});
    QVERIFY(!coordinator.isRecording());
    QVERIFY(indicator->isVisible());
    QVERIFY(!indicator->soundWave()->isVisible());
    QVERIFY(share(render(*indicator), QColor(255, 159, 10)) > 0.02);
    QCOMPARE(indicator->noticeText(), QString("Dictation is off — enable in Settings"));

    coordinator.focusLost("panel.1");
    QVERIFY(indicator->isHidden());
    // A new recording shows a fresh wave.
    coordinator.focusGained("panel.1", [] { return QString(); }, [](const QString&) {});
    coordinator.press();
    QCOMPARE(indicator->soundWave()->history(), QList<double>(10, 0.0));
    QVERIFY(!coordinator.systemDictationDisabled());
}

// "go forward ten meters", recorded by a person, fed through the speech
// engine into a terminal panel that has the focus: the program reads exactly
// those words, with no leading space.
void DictationViewsTest::recordedSpeechIntoATerminal()
{
    if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(test::goForward().path))
        QSKIP("the speech model or the recordings are not installed");
    const QByteArray samples = test::speechSamples(test::goForward().path);
    LiveSpeechEngine engine([samples] { return std::make_unique<FedAudioCapture>(samples); }, SpeechModel::usEnglish());
    engine.setFinishTimeout(60000);
    DictationCoordinator coordinator(engine);

    test::DictationTerminal terminal;
    terminal.open(coordinator,
                  "stty raw -echo; printf 'ready\\r\\n'; a=$(dd bs=1 count=21 2>/dev/null); printf 'got:[%s]\\r\\n' \"$a\"; sleep 2",
                  640);
    if (QTest::currentTestFailed())
        return;
    TerminalPanelController& controller = terminal.controller;
    QCOMPARE(coordinator.activeTarget()->id, QString("panel.p1"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains("ready"), patience);

    coordinator.press(); // asks, is granted on the next turn, then records
    QTRY_VERIFY(coordinator.isRecording());
    auto* capture = qobject_cast<FedAudioCapture*>(engine.capture());
    QVERIFY(capture);
    QTRY_VERIFY_WITH_TIMEOUT(capture->isDrained(), patience);
    coordinator.stop(); // the key is released
    QTRY_VERIFY_WITH_TIMEOUT(controller.screenText().contains("got:[go forward ten meters]"), patience);
    controller.terminate(1);
}

QTEST_MAIN(DictationViewsTest)
#include "tst_DictationViews.moc"
