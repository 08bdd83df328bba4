#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/State/PanelReadiness.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

using State = NotchActivityItem::State;

const State idle{State::Idle{}};
const State done{State::Done{}};
const State working{State::Working{}};

// Sender and title are the same by default, so several messages to one panel are summed up in a
// notice that names a single sender.
PanelMessageDraft message(const QString& to, const QString& body, const QString& from = QStringLiteral("sender-1"))
{
    PanelMessageDraft draft;
    draft.senderPanelId = from;
    draft.senderAgent = QStringLiteral("claude-code");
    draft.senderTitle = QStringLiteral("claude-code");
    draft.recipientPanelId = to;
    draft.body = body;
    return draft;
}

} // namespace

// Lets the data table of readiness() carry an optional state through addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<orlo::NotchActivityItem::State>)

// The courier over a real message store, a manual clock and the event loop
// for the delayed Return.
class PanelMessageCourierTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each row of a data table, so no test
    // sees messages, states or recorded calls of another.
    void init()
    {
        QVERIFY(m_dir.isValid());
        PanelMessageStoreError error;
        // The counter gives each round its own database file in the shared folder; reusing a name
        // would bring back the messages of the round before.
        m_store = PanelMessageStore::open(m_dir.filePath(QStringLiteral("m%1.sqlite3").arg(++m_round)), error);
        QVERIFY(m_store);
        m_clock = std::make_unique<ManualClock>(QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC));
        m_typed.clear();
        m_submitted.clear();
        m_states.clear();
        m_handingOff.clear();
        PanelMessageCourier::Services services;
        services.type = [this](const QString& panel, const QString& text) { m_typed.append({panel, text}); };
        services.submit = [this](const QString& panel) { m_submitted.append(panel); };
        // A panel without an entry gives nullopt, which stands for a panel with no terminal. The
        // map is read at the time of the call, so a test can change a state after the courier was
        // built.
        services.stateNow = [this](const QString& panel) -> std::optional<State> {
            if (m_states.contains(panel))
                return m_states.value(panel);
            return std::nullopt;
        };
        services.isHandingOff = [this](const QString& panel) { return m_handingOff.contains(panel); };
        services.clock = m_clock->clock();
        // Real milliseconds, which m_clock->advance() does not move. Tests have to let the event
        // loop run before they look at m_submitted.
        services.submitDelayMs = 20;
        m_courier = std::make_unique<PanelMessageCourier>(m_store, services);
    }

    void aNoticeIsTypedAndSubmittedToAnIdleAgent()
    {
        int trafficChanges = 0;
        m_courier->onTrafficChanged = [&] { ++trafficChanges; };
        m_courier->post(message(QStringLiteral("p1"), QStringLiteral("first")));
        m_courier->post(message(QStringLiteral("p1"), QStringLiteral("second")));
        // Each post reports one change. The pump below adds a single one for the whole batch,
        // which makes three.
        QCOMPARE(trafficChanges, 2);
        m_states.insert(QStringLiteral("p1"), idle);
        m_courier->pump(m_states);
        // Two messages, one notice.
        QCOMPARE(m_typed.size(), 1);
        QCOMPARE(m_typed.first().second,
                 QStringLiteral("[Orlo] 2 messages from panel sender-1 (claude-code) — read them with panel_inbox"));
        QCOMPARE(trafficChanges, 3);
        // Spins the event loop until the delayed Return has arrived; right after pump() the notice
        // has been typed but not yet submitted.
        QTRY_COMPARE(m_submitted, QStringList{QStringLiteral("p1")});
        // Announced: the next pass types nothing, and a flight follows it.
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 1);
        QVERIFY(m_courier->inFlight().contains(QStringLiteral("p1")));
    }

    // The conditions that hold a notice back, each on its own.
    void whatHoldsANoticeBack_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::newRow("busy agent") << "working";
        QTest::newRow("no terminal") << "absent";
        QTest::newRow("user typed 5 s ago") << "recent input";
        QTest::newRow("unfinished line") << "dirty";
        QTest::newRow("hand-off running") << "handoff";
    }

    // Each row sets one obstacle, checks that nothing is typed, then removes it and expects
    // exactly one notice. The message stays in the store meanwhile and is not posted again.
    void whatHoldsANoticeBack()
    {
        QFETCH(QString, condition);
        const QString p = QStringLiteral("p1");
        // The "absent" row takes this entry out again, so that the panel has no state at all.
        m_states.insert(p, condition == QLatin1String("working") ? working : idle);
        if (condition == QLatin1String("absent"))
            m_states.remove(p);
        if (condition == QLatin1String("recent input") || condition == QLatin1String("dirty")) {
            m_courier->userInput(p, condition == QLatin1String("recent input") ? DraftEffect::ends : DraftEffect::typing);
            // 5 s lies inside the quiet time after input. The unfinished line waits 60 s instead,
            // so that the line itself, and not recent typing, is what holds the notice back.
            m_clock->advance(condition == QLatin1String("recent input") ? 5000 : 60000);
        }
        if (condition == QLatin1String("handoff"))
            m_handingOff.insert(p);
        m_courier->post(message(p, QStringLiteral("hi")));
        m_courier->pump(m_states);
        QVERIFY(m_typed.isEmpty());
        // held() is about the limit on unattended batches, tested further down. A notice that
        // merely waits for one of these conditions is not listed there.
        QVERIFY(!m_courier->held().contains(p));

        // Once the condition is gone the notice goes out.
        m_states.insert(p, done);
        m_handingOff.clear();
        m_clock->advance(10000);
        if (condition == QLatin1String("dirty"))
            m_courier->userInput(p, DraftEffect::ends);
        // Ending the line counts as input too and starts a new quiet time, so the clock has to
        // move again before the pump.
        m_clock->advance(10000);
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 1);
    }

    void typingBeforeReturnKeepsTheNoticeOnTheLine()
    {
        const QString p = QStringLiteral("p1");
        m_states.insert(p, idle);
        m_courier->post(message(p, QStringLiteral("hi")));
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 1);
        // Arrives before the 20 ms are over. A Return now would submit the user's own text along
        // with the notice, so it is called off.
        m_courier->userInput(p, DraftEffect::typing);
        // Three times the submit delay, enough for a Return that was still pending to show up.
        QTest::qWait(60);
        QVERIFY(m_submitted.isEmpty());
    }

    void theSixthUnattendedBatchIsHeldUntilTheUserTypes()
    {
        const QString p = QStringLiteral("p1");
        m_states.insert(p, idle);
        // Without the working and done passes the first flight would stay open, and the second
        // batch would wait for that reason instead of the limit.
        for (int batch = 1; batch <= 6; ++batch) {
            m_courier->post(message(p, QStringLiteral("batch %1").arg(batch)));
            m_courier->pump(m_states);
            // The agent reads, works and is done again: the flight ends.
            m_courier->pump({{p, working}});
            m_courier->pump({{p, done}});
        }
        QCOMPARE(m_typed.size(), 5);
        QVERIFY(m_courier->held().contains(p));
        // Shows that the panel itself could take typing: it is done, has no prompt and no
        // unfinished line. The hold comes from the count of batches alone.
        PanelReadiness readiness{done, false, m_courier->hasUnfinishedLine(p)};
        QVERIFY(readiness.acceptsTyping());

        m_courier->userInput(p, DraftEffect::ends);
        QVERIFY(!m_courier->held().contains(p));
        // The user's key lifts the hold at once but also starts a quiet time, which has to pass
        // before the sixth notice can go out.
        m_clock->advance(10000);
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 6);
    }

    // A click or a focus report is no typing: the quiet time and a line left
    // unfinished stay as they were; a key that leaves no text keeps the line.
    void onlyTypingMarksTheLine()
    {
        const QString p = QStringLiteral("p1");
        m_courier->userInput(p, DraftEffect::none);
        QVERIFY(!m_courier->hasUnfinishedLine(p));
        m_states.insert(p, idle);
        m_courier->post(message(p, QStringLiteral("hi")));
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 1); // the click did not start a quiet time

        // "keeps" leaves the line as it finds it: unfinished after typing, and finished after
        // "ends".
        m_courier->userInput(p, DraftEffect::typing);
        m_courier->userInput(p, DraftEffect::keeps);
        QVERIFY(m_courier->hasUnfinishedLine(p));
        m_courier->userInput(p, DraftEffect::ends);
        m_courier->userInput(p, DraftEffect::keeps);
        QVERIFY(!m_courier->hasUnfinishedLine(p));
    }

    void anUnansweredNoticeIsDroppedAfterTenMinutes()
    {
        const QString p = QStringLiteral("p1");
        m_states.insert(p, idle);
        m_courier->post(message(p, QStringLiteral("one")));
        m_courier->pump(m_states);
        m_courier->post(message(p, QStringLiteral("two")));
        // The state stays idle throughout, so the flight cannot end by the agent working. At 599 s
        // it still blocks the second message; one more second makes the 600 s at which it is
        // dropped.
        m_clock->advance(599'000);
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 1); // still followed
        m_clock->advance(1000);
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 2); // dropped, the later message announced
        // The first message was already announced, so the new notice counts just the second,
        // although both are unread.
        QVERIFY(m_typed.last().second.contains(QStringLiteral("1 message")));
    }

    void aNewProcessHearsOfItsUnreadMessagesAgain()
    {
        const QString p = QStringLiteral("p1");
        m_states.insert(p, idle);
        m_courier->post(message(p, QStringLiteral("one")));
        m_courier->pump(m_states);
        m_courier->userInput(p, DraftEffect::typing); // a line left unfinished
        // Drops the flight and the unfinished line, and makes the unread message count as
        // unannounced, which is why the same message is typed a second time.
        m_courier->processStarted(p);
        QVERIFY(!m_courier->hasUnfinishedLine(p));
        QVERIFY(m_courier->inFlight().isEmpty());
        m_clock->advance(10000);
        m_courier->pump(m_states);
        QCOMPARE(m_typed.size(), 2);
    }

    void readiness_data()
    {
        QTest::addColumn<std::optional<State>>("state");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("ready");
        // Ready needs an idle or done state, no prompt and no unfinished line. The rows below
        // break one of these at a time, and an unknown state counts as not ready.
        QTest::newRow("idle") << std::optional<State>(idle) << false << false << true;
        QTest::newRow("done") << std::optional<State>(done) << false << false << true;
        QTest::newRow("working") << std::optional<State>(working) << false << false << false;
        QTest::newRow("unknown") << std::optional<State>() << false << false << false;
        QTest::newRow("prompt on screen") << std::optional<State>(idle) << true << false << false;
        QTest::newRow("unfinished line") << std::optional<State>(idle) << false << true << false;
    }

    void readiness()
    {
        QFETCH(std::optional<State>, state);
        QFETCH(bool, prompt);
        QFETCH(bool, dirty);
        QFETCH(bool, ready);
        // The extra parentheses are needed: the preprocessor would otherwise take the commas
        // inside the braces as separators of macro arguments.
        QCOMPARE((PanelReadiness{state, prompt, dirty}.acceptsTyping()), ready);
    }

private:
    QTemporaryDir m_dir;
    int m_round = 0;
    std::shared_ptr<PanelMessageStore> m_store;
    std::unique_ptr<ManualClock> m_clock;
    // Declared after the store and the clock, so it is destroyed before them.
    std::unique_ptr<PanelMessageCourier> m_courier;
    QList<std::pair<QString, QString>> m_typed;
    QStringList m_submitted;
    QHash<QString, State> m_states;
    QSet<QString> m_handingOff;
};

QTEST_GUILESS_MAIN(PanelMessageCourierTest)
#include "tst_PanelMessageCourier.moc"
