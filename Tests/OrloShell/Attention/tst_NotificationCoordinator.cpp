/*
 * Feeds lists of inbox rows to a NotificationCoordinator and compares what it does with each:
 * alerts withdrawn or delivered, the overlay popped, interruptions and sound cues. Effects gathers
 * all of these and hands them out as short strings. The first test calls handle() directly and
 * also reads the trace; the second lets the coordinator observe an InboxModel whose rows change.
 * Both run one coordinator through several lists, so each expectation rests on the lists before
 * it.
 */
#include "OrloShell/Attention/NotificationCoordinator.h"

#include "OrloCore/Attention/NotificationDelivering.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloShell/Attention/InboxModel.h"

#include "../../OrloCore/Attention/TraceCapture.h"

#include <QTest>

using namespace orlo;
using Kind = InboxRow::Kind;

namespace {

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);

// Project and repository are the same for all rows made here, so they differ only by kind and
// session.
InboxRow row(Kind kind, const QString& session)
{
    InboxRow r;
    r.kind = kind;
    r.projectName = QStringLiteral("App");
    r.repoPath = QStringLiteral("/r/app");
    r.sessionId = session;
    return r;
}

struct Step {
    QList<InboxRow> rows;
    bool active = false;
    bool muted = false;
};

// What one list made the coordinator do, in the order it did it.
struct Effects {
    // The pop, interrupt and cue callbacks all append here, which keeps their order among
    // themselves.
    QStringList lines;
    RecordingNotifier notifier;

    void hook(NotificationCoordinator& coordinator)
    {
        // The callbacks hold this object's address, so it has to stay in place and outlive the
        // coordinator; both tests declare it first.
        coordinator.onPopNotch = [this] { lines << QStringLiteral("pop"); };
        coordinator.onInterrupt = [this](const QList<InboxRow>& rows) {
            lines << QStringLiteral("interrupt %1").arg(rows.size());
        };
    }
    QStringList take()
    {
        // Each source is emptied as it is read, so a call returns only what happened since the
        // last one. Withdrawals come first, then deliveries, then the callback lines, whatever
        // their order in time. Of a withdrawn id only the part before the first separator is kept,
        // which is the kind's name.
        QStringList result;
        for (const QString& id : std::exchange(notifier.withdrawn, {}))
            result << QStringLiteral("withdraw ") + id.section(keySeparator, 0, 0);
        for (const InboxAlert& alert : std::exchange(notifier.delivered, {}))
            result << QStringLiteral("deliver ") + InboxRow::kindName(alert.kind);
        return result + std::exchange(lines, {});
    }
};

} // namespace

Q_DECLARE_METATYPE(Step)

class NotificationCoordinatorTest : public QObject {
    Q_OBJECT

private slots:
    // One coordinator lives through the steps; each checks the effects of its
    // list and the trace line written for it.
    void listsBecomeEffects()
    {
        const InboxRow review = row(Kind::awaitingReview, QStringLiteral("s1"));
        const InboxRow blocked = row(Kind::blocked, QStringLiteral("s2"));
        const InboxRow errored = row(Kind::errored, QStringLiteral("s3"));
        struct Case {
            const char* name;
            Step step;
            QStringList effects;
            QString trace;
        };
        // The order of the cases matters. The first list only sets the baseline, so its review row
        // is not announced then or later. Errored is announced in the second step, leaves in the
        // fourth and is therefore news again in the fifth.
        const QList<Case> cases{
            {"rows already waiting at launch: the baseline",
             {{review}, false, false},
             {},
             "rows=1 alerts=- announced=0 withdraw=0 cue=- pop=no active=no muted=no enabled=yes"},
            {"active, new errored row: a chip alert, no pop, a cue and an interruption",
             {{review, errored}, true, false},
             {"interrupt 1", "cue errored"},
             "rows=2 alerts=errored:chip announced=1 withdraw=0 cue=errored pop=no active=yes muted=no enabled=yes"},
            {"active, new blocked row: the overlay pops",
             {{review, errored, blocked}, true, false},
             {"pop", "interrupt 1", "cue blocked"},
             "rows=3 alerts=blocked:chip announced=1 withdraw=0 cue=blocked pop=yes active=yes muted=no enabled=yes"},
            {"muted: rows that left are still withdrawn",
             {{review}, false, true},
             {"withdraw errored", "withdraw blocked"},
             "rows=1 alerts=- announced=0 withdraw=2 cue=- pop=no active=no muted=yes enabled=yes"},
            {"background: delivered natively and popped",
             {{review, errored}, false, false},
             {"deliver errored", "pop", "interrupt 1", "cue errored"},
             "rows=2 alerts=errored:native announced=1 withdraw=0 cue=errored pop=yes active=no muted=no enabled=yes"},
        };

        // The preference and focus callbacks read this variable by reference when the coordinator
        // asks, so it must be set before each call to handle().
        Step now;
        Effects effects;
        NotificationCoordinator coordinator(
            &effects.notifier,
            [&] {
                NotificationPrefs prefs;
                prefs.muted = now.muted;
                return prefs;
            },
            [&] { return FocusFacts{now.active, {}, {}}; },
            [&](SoundCue cue) { effects.lines << QStringLiteral("cue ") + SoundCues::name(cue); });
        effects.hook(coordinator);
        TraceCapture trace;
        for (const Case& c : cases) {
            now = c.step;
            coordinator.handle(c.step.rows);
            QVERIFY2(effects.take() == c.effects, c.name);
            // Comparing with a list of one line also fails when a step writes no trace line, or
            // two.
            QCOMPARE(trace.take(), QStringList{QStringLiteral("stage=notify ") + c.trace});
        }
    }

    // While the onboarding demo fills the inbox nothing is said; afterwards
    // only rows new against the list before the demo are announced.
    void demoRowsAreNotNews()
    {
        Workspace workspace;
        Project app;
        app.id = QStringLiteral("app");
        app.name = QStringLiteral("App");
        app.path = QStringLiteral("/r/app");
        // Both sessions get an agent panel, but only s1 is flagged before the model is built,
        // which is why it starts with one row.
        for (const char* id : {"s1", "s2"}) {
            Panel panel;
            panel.id = QStringLiteral("p-") + id;
            panel.kind = PanelKind::agent;
            panel.cwd = app.path;
            panel.sessionId = QString::fromLatin1(id);
            app.panels.append(panel);
        }
        workspace.spaces = {Space{}};
        workspace.spaces[0].projects = {app};
        InboxModel::Sources sources;
        sources.workspace = [&] { return workspace; };
        SessionAttention attention;
        attention.flag(AttentionKind::awaitingApproval, QStringLiteral("s1"), t0);
        InboxModel model(sources, &attention, nullptr, nullptr, nullptr);
        QCOMPARE(model.rows().size(), 1);

        Effects effects;
        NotificationCoordinator coordinator(&effects.notifier, [] { return NotificationPrefs{}; },
                                            [] { return FocusFacts{}; }, [&](SoundCue cue) {
                                                effects.lines << QStringLiteral("cue ") + SoundCues::name(cue);
                                            });
        effects.hook(coordinator);
        // The row for s1 is already in the model at this point, so it becomes the baseline and
        // causes no effect.
        coordinator.observe(&model);
        QCOMPARE(effects.take(), QStringList{});

        model.setDemoRows(QList<InboxRow>{row(Kind::errored, QStringLiteral("demo1")),
                                          row(Kind::awaitingReview, QStringLiteral("demo2"))});
        QCOMPARE(effects.take(), QStringList{});
        // This row becomes real while the demo is on. It must stay silent now and still count as
        // new afterwards.
        attention.flag(AttentionKind::awaitingApproval, QStringLiteral("s2"), t0);
        model.refresh();
        QCOMPARE(effects.take(), QStringList{});

        model.setDemoRows(std::nullopt);
        // One interruption, not two: s1 was in the list before the demo, so only s2 is new. The
        // demo's own rows are gone and leave no withdrawals behind.
        QCOMPARE(effects.take(), (QStringList{"deliver blocked", "pop", "interrupt 1", "cue blocked"}));
    }
};

QTEST_GUILESS_MAIN(NotificationCoordinatorTest)
#include "tst_NotificationCoordinator.moc"
