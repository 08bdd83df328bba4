/*
 * Drives the attention store through short sequences of steps and checks the resulting flag, the
 * held error and the trace text. Small factories wrap each operation in a function that takes the
 * store, so a table row can list its steps as data and transitions() can replay them. An error
 * alone is only held until a promotion turns it into a flag, and each recorded change carries its
 * own time, so both the order and the times of the steps decide the outcome. Separate tests check
 * that operations without effect emit no signal and write no line, and how session ids are
 * written.
 */
#include "OrloCore/Attention/SessionAttention.h"

#include "TraceCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace orlo;

namespace {

// The milliseconds are there because the trace writes them: a flag since t0 ends in 12.345Z, one
// since t1 in 22.345Z.
const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:12.345Z"), Qt::ISODateWithMs);
const QDateTime t1 = t0.addSecs(10);
const QDateTime t2 = t0.addSecs(20);
// Longer than eight characters on purpose: the trace lines carry only the first eight, "3f9a1c2e".
const QString s = QStringLiteral("3f9a1c2e-77aa-4d1b");

using Step = std::function<void(SessionAttention&)>;

// Captures by value, since the step runs from the table long after the arguments of this call are
// gone.
Step rec(SessionStateChange::Kind kind, const QDateTime& at)
{
    return [kind, at](SessionAttention& a) { a.record(SessionStateChange{kind, s}, at); };
}
// Goes through flag() and not record(); the trace marks such a change with the prefix "scrape:"
// before the kind.
Step scrape(AttentionKind kind, const QDateTime& at)
{
    return [kind, at](SessionAttention& a) { a.flag(kind, s, at); };
}
Step clearing()
{
    return [](SessionAttention& a) { a.clear(s); };
}
Step promoting()
{
    return [](SessionAttention& a) { a.promoteStalledError(s); };
}

using K = SessionStateChange::Kind;

} // namespace

// Lets the optional flag be used as a table column. The macro specialises a Qt template, so it has
// to stand outside the namespaces.
Q_DECLARE_METATYPE(std::optional<SessionAttention::Flag>)

class SessionAttentionTest : public QObject {
    Q_OBJECT

private slots:
    // Each row runs its steps on a fresh store and checks the session's flag,
    // whether an error is held, and the trace line of the last step.
    void transitions_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<std::optional<SessionAttention::Flag>>("flag");
        QTest::addColumn<bool>("pending");
        // Where the last step writes nothing, the expected line is that of an earlier step.
        QTest::addColumn<QString>("lastLine");
        using F = SessionAttention::Flag;
        const QString sid = QStringLiteral("session=3f9a1c2e ");

        // The second error, ten seconds later, does not replace the time of the first, so the
        // promoted flag is since t0.
        QTest::newRow("errors held, promoted at the first error's time")
            << QList<Step>{rec(K::errored, t0), rec(K::errored, t1), promoting()}
            << std::optional(F{t0, AttentionKind::errored}) << false
            << sid + "change=promoteStalled from=none to=errored pending=released since=2026-03-01T09:30:12.345Z";
        // The trace shows both halves of the state: no flag, hence since=-, but an error held for
        // a later promotion.
        QTest::newRow("an error alone raises no flag")
            << QList<Step>{rec(K::errored, t0)} << std::optional<F>() << true
            << sid + "change=errored from=none to=none pending=held since=-";
        // The promotion releases the error but writes no line, so the last line is still that of
        // the error step and says pending=held, while the pending column is already false.
        QTest::newRow("promotion of a flagged session drops the error silently")
            << QList<Step>{rec(K::awaitingApproval, t0), rec(K::errored, t1), promoting()}
            << std::optional(F{t0, AttentionKind::awaitingApproval}) << false
            << sid + "change=errored from=awaitingApproval to=awaitingApproval pending=held since=2026-03-01T09:30:12.345Z";
        // Completion settles the held error without answering the approval, so the flag stays with
        // its first time, t0, and only pending changes.
        QTest::newRow("completion keeps an approval flag, drops the error")
            << QList<Step>{rec(K::awaitingApproval, t0), rec(K::errored, t1), rec(K::completed, t2)}
            << std::optional(F{t0, AttentionKind::awaitingApproval}) << false
            << sid + "change=completed from=awaitingApproval to=awaitingApproval pending=released since=2026-03-01T09:30:12.345Z";
        // The promotion had already released the error, so the completion finds nothing held and
        // the line says pending=- and not pending=released.
        QTest::newRow("completion removes an errored flag")
            << QList<Step>{rec(K::errored, t0), promoting(), rec(K::completed, t2)} << std::optional<F>() << false
            << sid + "change=completed from=errored to=none pending=- since=-";
        // The needs-input change has no effect and leaves no line, so the last line comes from the
        // first step.
        QTest::newRow("a question is not downgraded to needs-input")
            << QList<Step>{scrape(AttentionKind::askingQuestion, t0), rec(K::needsInput, t1)}
            << std::optional(F{t0, AttentionKind::askingQuestion}) << false
            << sid + "change=scrape:askingQuestion from=none to=askingQuestion pending=- since=2026-03-01T09:30:12.345Z";
        // Only the kind is replaced. The flag keeps t0, though the approval came at t1, so it
        // tells how long the session has been waiting.
        QTest::newRow("approval after a question keeps the question's since")
            << QList<Step>{scrape(AttentionKind::askingQuestion, t0), rec(K::awaitingApproval, t1)}
            << std::optional(F{t0, AttentionKind::awaitingApproval}) << false
            << sid + "change=awaitingApproval from=askingQuestion to=awaitingApproval pending=- since=2026-03-01T09:30:12.345Z";
        QTest::newRow("resumed removes any flag")
            << QList<Step>{scrape(AttentionKind::askingQuestion, t0), rec(K::resumed, t1)} << std::optional<F>()
            << false << sid + "change=resumed from=askingQuestion to=none pending=- since=-";
        // Claude Code writes the tool-use line before it draws the approval;
        // read after the prompt was seen, it must not take the flag away.
        QTest::newRow("resumed written before the flag keeps it")
            << QList<Step>{scrape(AttentionKind::awaitingApproval, t1), rec(K::resumed, t0)}
            << std::optional(F{t1, AttentionKind::awaitingApproval}) << false
            << sid + "change=scrape:awaitingApproval from=none to=awaitingApproval pending=- since=2026-03-01T09:30:22.345Z";
        // The boundary of the rule above: only a change strictly earlier than the flag is ignored,
        // so equal times remove it.
        QTest::newRow("resumed written at the flag's time removes it")
            << QList<Step>{scrape(AttentionKind::awaitingApproval, t1), rec(K::resumed, t1)} << std::optional<F>()
            << false << sid + "change=resumed from=awaitingApproval to=none pending=- since=-";
        // The flag is none before and after, yet a line is written, because releasing the held
        // error is a change too.
        QTest::newRow("clear of a held error only")
            << QList<Step>{rec(K::errored, t0), clearing()} << std::optional<F>() << false
            << sid + "change=cleared-by-user from=none to=none pending=released since=-";
        QTest::newRow("clear of a flag")
            << QList<Step>{rec(K::needsInput, t0), clearing()} << std::optional<F>() << false
            << sid + "change=cleared-by-user from=needsInput to=none pending=- since=-";
    }

    void transitions()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(std::optional<SessionAttention::Flag>, flag);
        QFETCH(bool, pending);
        QFETCH(QString, lastLine);

        TraceCapture trace;
        SessionAttention attention;
        for (const Step& step : steps)
            step(attention);
        const auto it = attention.flagged().constFind(s);
        // A session without an entry becomes nullopt, so one comparison covers the absence of a
        // flag as well as its kind and time.
        QCOMPARE(it != attention.flagged().constEnd() ? std::optional(*it) : std::nullopt, flag);
        QCOMPARE(attention.pendingErrors().contains(s), pending);
        QCOMPARE(attention.isFlagged(s), flag.has_value());
        const QStringList lines = trace.take();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last(), QStringLiteral("stage=flag ") + lastLine);
    }

    // Operations that change nothing write nothing and announce nothing.
    void noOpsAreSilent()
    {
        TraceCapture trace;
        SessionAttention attention;
        QSignalSpy changed(&attention, &SessionAttention::flaggedChanged);
        // With no flag and no held error, none of these four operations has anything to change.
        attention.clear(s);
        attention.promoteStalledError(s);
        attention.record(SessionStateChange::completed(s), t0);
        attention.record(SessionStateChange::resumed(s), t0);
        QVERIFY(trace.take().isEmpty());
        QCOMPARE(changed.count(), 0);

        attention.record(SessionStateChange::needsInput(s), t0);
        QCOMPARE(changed.count(), 1);
        // take() also empties the capture, so the later isEmpty() check covers just the two
        // repeated steps.
        QCOMPARE(trace.take().size(), 1);
        attention.record(SessionStateChange::needsInput(s), t1); // same kind: unchanged
        // The same kind through the other entry point is ignored as well, even with a later time.
        attention.flag(AttentionKind::needsInput, s, t1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(trace.take().isEmpty());
        QCOMPARE(attention.flagKind(s), AttentionKind::needsInput);
        QCOMPARE(attention.flagKind(QStringLiteral("other")), std::nullopt);
    }

    void shortSessionIdsAreWrittenWhole()
    {
        TraceCapture trace;
        SessionAttention attention;
        // Four characters are fewer than the eight a trace line shows, so the id is written whole.
        attention.flag(AttentionKind::awaitingApproval, QStringLiteral("ab12"), t0);
        // An empty id is written as "-", so the session field of the line is not blank.
        attention.flag(AttentionKind::awaitingApproval, QString(), t0);
        const QStringList lines = trace.take();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("stage=flag session=ab12 change=")));
        QVERIFY(lines[1].startsWith(QStringLiteral("stage=flag session=- change=")));
    }
};

QTEST_GUILESS_MAIN(SessionAttentionTest)
#include "tst_SessionAttention.moc"
