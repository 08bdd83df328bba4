#include "Orlo/Dictation/DictationCoordinator.h"

#include <QtTest>

using namespace orlo;

namespace {

// An engine the test drives: it records its starts and stops and hands the
// test the callbacks of the running listening.
class ScriptedEngine : public SpeechEngine {
public:
    bool startResult = true;
    int starts = 0;
    int stops = 0;
    // Words the engine still delivers while stopping.
    std::optional<QString> wordsOnStop;
    std::function<void(const QString&)> onPartial;
    std::function<void(double)> onLevel;
    std::function<void(const SpeechError&)> onError;
    // Runs while the engine stops, as the audio source's teardown runs the
    // event loop and with it what was queued meanwhile (once).
    std::function<void()> whileStopping;

    bool start(std::function<void(const QString&)> partial, std::function<void(double)> level,
               std::function<void(const SpeechError&)> error) override
    {
        ++starts;
        onPartial = std::move(partial);
        onLevel = std::move(level);
        onError = std::move(error);
        return startResult;
    }
    void stop() override
    {
        ++stops;
        if (const std::function<void()> nested = std::exchange(whileStopping, nullptr))
            nested();
        if (wordsOnStop && onPartial)
            onPartial(*wordsOnStop);
    }
};

// One run of the coordinator: two fields A and B with texts, a manual clock
// and authorisation requests the test answers.
struct Run {
    ScriptedEngine engine;
    QHash<QString, QString> texts;
    QDateTime clock = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    QList<std::function<void(bool)>> pendingAnswers;
    bool recognizerAvailable = true;
    DictationCoordinator coordinator{engine,
                                     [this](std::function<void(bool)> answer) { pendingAnswers.append(std::move(answer)); },
                                     [this] { return recognizerAvailable; }, [this] { return clock; }};

    DictationTarget target(const QString& id)
    {
        return {id, [this, id] { return texts.value(id); }, [this, id](const QString& text) { texts[id] = text; }};
    }

    // Runs one step of a scenario: "focus A", "blur A", "press", "release",
    // "click A", "grant", "deny", "partial <words>", "level 0.5", "error",
    // "error serviceOff", "wait 1900" (milliseconds), "tick".
    void step(const QString& line)
    {
        const QString verb = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (verb == "focus") {
            const DictationTarget t = target(rest);
            coordinator.focusGained(t.id, t.read, t.write);
        } else if (verb == "blur") {
            coordinator.focusLost(rest);
        } else if (verb == "press") {
            coordinator.press();
        } else if (verb == "release") {
            coordinator.stop();
        } else if (verb == "click") {
            coordinator.toggle(target(rest));
        } else if (verb == "grant" || verb == "deny") {
            pendingAnswers.takeFirst()(verb == "grant");
        } else if (verb == "partial") {
            engine.onPartial(rest);
        } else if (verb == "level") {
            engine.onLevel(rest.toDouble());
        } else if (verb == "error") {
            engine.onError({rest == "serviceOff" ? SpeechError::Kind::serviceOff : SpeechError::Kind::recognition, {}});
        } else if (verb == "wait") {
            clock = clock.addMSecs(rest.toLongLong());
        } else if (verb == "tick") {
            coordinator.tick();
        } else {
            QFAIL(qPrintable("unknown step " + line));
        }
    }
};

} // namespace

// The push-to-talk state machine as a table of scenarios: each runs its steps
// and checks where recording, permission and the fields' texts end up.
class DictationCoordinatorTest : public QObject {
    Q_OBJECT

private slots:
    void scenarios_data();
    void scenarios();
    void aLateAnswerNeverStartsASecondCapture();
    void wordsDeliveredWhileStoppingAreWritten();
    void aStopEndsTheRecordingOnce_data();
    void aStopEndsTheRecordingOnce();
};

void DictationCoordinatorTest::scenarios_data()
{
    QTest::addColumn<QString>("initialA"); // field A's text; B starts empty
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("recording"); // the recording target, "" when none
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QString>("textA");
    QTest::addColumn<QString>("textB");
    QTest::addColumn<int>("starts");

    QTest::newRow("no focused target: press does nothing")
        << "" << QStringList{"press"} << "" << "notDetermined" << "" << "" << 0;
    QTest::newRow("first press asks, records after the grant into the target focused at the press")
        << "" << QStringList{"focus A", "press", "blur A", "focus B", "grant"} << "A" << "ready" << "" << "" << 1;
    QTest::newRow("refused: nothing records, later presses do nothing")
        << "" << QStringList{"focus A", "press", "deny", "press", "click A"} << "" << "denied" << "" << "" << 0;
    QTest::newRow("no recogniser: unsupported")
        << "" << QStringList{"focus A", "press", "!unavailable", "grant", "press"} << "" << "unsupported" << "" << "" << 0;
    QTest::newRow("a second press while pending asks again")
        << "" << QStringList{"focus A", "press", "press", "grant"} << "A" << "ready" << "" << "" << 1;
    QTest::newRow("release writes the last words after the base and one space")
        << "T" << QStringList{"focus A", "press", "grant", "partial hello wor", "partial hello world", "release"}
        << "" << "ready" << "T hello world" << "" << 1;
    QTest::newRow("an empty field gets the words alone")
        << "" << QStringList{"focus A", "press", "grant", "partial run the build", "release"} << "" << "ready"
        << "run the build" << "" << 1;
    QTest::newRow("a base ending in a space keeps it: two spaces")
        << "T " << QStringList{"focus A", "press", "grant", "partial r", "release"} << "" << "ready" << "T  r" << "" << 1;
    QTest::newRow("no words: the text stays untouched")
        << "T" << QStringList{"focus A", "press", "grant", "release"} << "" << "ready" << "T" << "" << 1;
    QTest::newRow("a second press while recording does nothing")
        << "" << QStringList{"focus A", "press", "grant", "press", "press"} << "A" << "ready" << "" << "" << 1;
    QTest::newRow("silence: a tick 1.9 s after the last words keeps recording")
        << "" << QStringList{"focus A", "press", "grant", "partial a", "wait 1900", "tick"} << "A" << "ready" << "" << "" << 1;
    QTest::newRow("silence: the tick at 2.9 s ends it")
        << "" << QStringList{"focus A", "press", "grant", "partial a", "wait 1900", "tick", "wait 1000", "tick"} << ""
        << "ready" << "a" << "" << 1;
    QTest::newRow("silence counts from the last words")
        << "" << QStringList{"focus A", "press", "grant", "partial a", "wait 1500", "partial ab", "wait 1500", "tick"}
        << "A" << "ready" << "" << "" << 1;
    QTest::newRow("no words at all: silence never ends it")
        << "" << QStringList{"focus A", "press", "grant", "wait 60000", "tick"} << "A" << "ready" << "" << "" << 1;
    QTest::newRow("clicking B's microphone while A records stops A and starts nothing")
        << "" << QStringList{"focus A", "press", "grant", "partial x", "click B"} << "" << "ready" << "x" << "" << 1;
    QTest::newRow("a click records without focus and a second click writes")
        << "" << QStringList{"click B", "grant", "partial y", "click B"} << "" << "ready" << "" << "y" << 1;
    QTest::newRow("focus moving to B stops A and writes into A")
        << "" << QStringList{"focus A", "press", "grant", "partial z", "focus B", "blur A"} << "" << "ready" << "z" << ""
        << 1;
    QTest::newRow("after A's recording B is where a press records")
        << "" << QStringList{"focus A", "press", "grant", "focus B", "blur A", "press", "partial q", "release"} << ""
        << "ready" << "" << "q" << 2;
    QTest::newRow("an error stops and writes what was heard")
        << "" << QStringList{"focus A", "press", "grant", "partial e", "error"} << "" << "ready" << "e" << "" << 1;
    QTest::newRow("the engine cannot start: idle, the next press tries again")
        << "" << QStringList{"focus A", "!fail", "press", "grant", "!succeed", "press"} << "A" << "ready" << "" << "" << 2;
    // The answer comes on a later turn of the event loop: a press and its
    // release read in one batch (a busy start) both come before it.
    QTest::newRow("a hold let go before the answer records nothing")
        << "" << QStringList{"focus A", "press", "release", "grant"} << "" << "ready" << "" << "" << 0;
    QTest::newRow("after a hold let go early, the next hold records")
        << "" << QStringList{"focus A", "press", "release", "grant", "press", "partial w", "release"} << "" << "ready"
        << "w" << "" << 1;
    QTest::newRow("a release does not end a click's recording before it starts")
        << "" << QStringList{"click B", "release", "grant"} << "B" << "ready" << "" << "" << 1;
    QTest::newRow("words for a target no longer recording are dropped")
        << "" << QStringList{"focus A", "press", "grant", "release", "partial late"} << "" << "ready" << "" << "" << 1;
}

void DictationCoordinatorTest::scenarios()
{
    QFETCH(QString, initialA);
    QFETCH(QStringList, steps);
    QFETCH(QString, recording);
    QFETCH(QString, permission);
    QFETCH(QString, textA);
    QFETCH(QString, textB);
    QFETCH(int, starts);

    Run run;
    run.texts["A"] = initialA;
    for (const QString& step : steps) {
        if (step == "!unavailable")
            run.recognizerAvailable = false;
        else if (step == "!fail")
            run.engine.startResult = false;
        else if (step == "!succeed")
            run.engine.startResult = true;
        else
            run.step(step);
    }
    QCOMPARE(run.coordinator.recordingTargetId().value_or(QString()), recording);
    const auto name = [](DictationPermission p) -> QString {
        switch (p) {
        case DictationPermission::notDetermined: return "notDetermined";
        case DictationPermission::denied: return "denied";
        case DictationPermission::unsupported: return "unsupported";
        case DictationPermission::ready: return "ready";
        }
        return {};
    };
    QCOMPARE(name(run.coordinator.permission()), permission);
    QCOMPARE(run.texts.value("A"), textA);
    QCOMPARE(run.texts.value("B"), textB);
    QCOMPARE(run.engine.starts, starts);
}

// Two presses asked twice; the second grant arrives while the first
// recording runs and must not start another capture.
void DictationCoordinatorTest::aLateAnswerNeverStartsASecondCapture()
{
    Run run;
    run.step("focus A");
    run.step("press");
    run.step("press");
    run.step("grant");
    run.step("grant");
    QCOMPARE(run.engine.starts, 1);
    QCOMPARE(run.coordinator.recordingTargetId(), QString("A"));

    // Levels reach the coordinator while recording; an error of the service
    // being off is remembered until the next recording begins.
    QSignalSpy levels(&run.coordinator, &DictationCoordinator::levelChanged);
    run.step("level 0.5");
    QCOMPARE(run.coordinator.audioLevel(), 0.5);
    QCOMPARE(levels.count(), 1);
    run.step("error serviceOff");
    QVERIFY(run.coordinator.systemDictationDisabled());
    QCOMPARE(run.coordinator.audioLevel(), 0.0);
    run.step("error");
    run.step("press");
    QVERIFY(!run.coordinator.systemDictationDisabled());
}

void DictationCoordinatorTest::wordsDeliveredWhileStoppingAreWritten()
{
    Run run;
    run.engine.wordsOnStop = QStringLiteral("go forward ten meters");
    run.step("focus A");
    run.step("press");
    run.step("grant");
    run.step("partial go forward");
    run.step("release");
    QCOMPARE(run.texts.value("A"), QString("go forward ten meters"));
    QVERIFY(run.coordinator.hasFocusedField());
    run.step("blur A");
    QVERIFY(!run.coordinator.hasFocusedField());
}

void DictationCoordinatorTest::aStopEndsTheRecordingOnce_data()
{
    // What runs while the engine stops: whatever else ends a recording, and
    // presses and clicks that would begin one.
    QTest::addColumn<QStringList>("meanwhile");
    QTest::newRow("the chord's other key let go") << QStringList{"release"};
    QTest::newRow("a release, then a press") << QStringList{"release", "press"};
    QTest::newRow("the silence tick") << QStringList{"wait 5000", "tick"};
    QTest::newRow("the focus leaving") << QStringList{"blur A"};
    QTest::newRow("an engine error") << QStringList{"error"};
    QTest::newRow("a field's button") << QStringList{"click B"};
    QTest::newRow("a press") << QStringList{"press"};
}

// The engine's stop may run the event loop (the audio source's teardown),
// where key releases queued meanwhile, a tick or a focus change end the
// same recording again: it ends once, its words written once, and nothing
// that runs meanwhile begins another.
void DictationCoordinatorTest::aStopEndsTheRecordingOnce()
{
    QFETCH(QStringList, meanwhile);
    Run run;
    int writes = 0;
    run.step("focus A");
    run.step("press");
    run.step("grant");
    const DictationTarget counted{QStringLiteral("A"), [&] { return run.texts.value("A"); },
                                  [&](const QString& text) {
                                      ++writes;
                                      run.texts["A"] = text;
                                  }};
    run.coordinator.focusGained(counted.id, counted.read, counted.write);
    run.step("release");
    run.step("press");
    run.step("partial hello");
    run.engine.whileStopping = [&] {
        for (const QString& step : meanwhile)
            run.step(step);
    };
    run.step("release");
    QCOMPARE(run.engine.stops, 2);
    QCOMPARE(run.engine.starts, 2);
    QCOMPARE(writes, 1);
    QCOMPARE(run.texts.value("A"), QString("hello"));
    QVERIFY(!run.coordinator.isRecording());
    // Idle again: the next hold records as any.
    run.step("focus A");
    run.step("press");
    QVERIFY(run.coordinator.isRecording());
    QCOMPARE(run.engine.starts, 3);
}

QTEST_MAIN(DictationCoordinatorTest)
#include "tst_DictationCoordinator.moc"
