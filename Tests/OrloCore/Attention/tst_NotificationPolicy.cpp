/*
 * Checks which alerts, withdrawals and sound follow when one list of inbox rows replaces another.
 * The outcome table gives NotificationPolicy::outcome a previous and a current list, edited
 * preferences and the focus, and compares the result as lines of text from describe().
 * alertIdentities looks at the fields that the text leaves out, and visibleSessions checks how the
 * sessions in front are found from the projects. The row constants are shared by the tests, so a
 * change to one shifts several expectations.
 */
#include "OrloCore/Attention/NotificationPolicy.h"

#include <QTest>

using namespace orlo;
using Kind = InboxRow::Kind;

namespace {

// Id and path derive from the project name: App gives the id app and the path /r/app, which the
// expected ids and threads rely on.
InboxRow row(Kind kind, const QString& project, std::optional<QString> session = std::nullopt,
             std::optional<QString> branch = std::nullopt)
{
    InboxRow r;
    r.kind = kind;
    r.projectId = project.toLower();
    r.projectName = project;
    r.repoPath = QStringLiteral("/r/") + project.toLower();
    r.sessionId = session;
    r.branch = branch;
    return r;
}

// blockedA and erroredA share session, project and branch and differ only in kind, so the pair can
// play one session whose flag changed.
const InboxRow blockedA = row(Kind::blocked, QStringLiteral("App"), QStringLiteral("sa"), QStringLiteral("feat"));
const InboxRow erroredA = row(Kind::errored, QStringLiteral("App"), QStringLiteral("sa"), QStringLiteral("feat"));
const InboxRow erroredB = row(Kind::errored, QStringLiteral("Api"), QStringLiteral("sb"));
const InboxRow checksC = row(Kind::checksFailed, QStringLiteral("Web"), std::nullopt, QStringLiteral("fix"));
const InboxRow reviewD = row(Kind::awaitingReview, QStringLiteral("App"), std::nullopt, QStringLiteral("docs"));

// A panel whose agent offers a menu before it named a session.
InboxRow waitingPanel(const QString& panelId)
{
    InboxRow r = row(Kind::blocked, QStringLiteral("Cli"), std::nullopt, QStringLiteral("main"));
    r.panelId = panelId;
    r.isQuestion = true;
    r.detail = QStringLiteral("Try the new model?");
    return r;
}

// One line per effect, in order: alerts, withdrawals, the cue.
QStringList describe(const NotificationPolicy::Outcome& outcome)
{
    QStringList lines;
    for (const InboxAlert& alert : outcome.alerts)
        lines << QStringLiteral("%1 %2 %3 | %4")
                     .arg(InboxAlert::channelName(alert.channel), InboxRow::kindName(alert.kind), alert.title, alert.body);
    // Ids join their parts with keySeparator, shown here as a slash. A repo path starts with a
    // slash of its own, hence the double one in checksFailed//r/web/fix.
    for (const QString& id : outcome.withdraw)
        lines << QStringLiteral("withdraw ") + QString(id).replace(keySeparator, u'/');
    if (outcome.cue)
        lines << QStringLiteral("cue ") + SoundCues::name(*outcome.cue);
    return lines;
}

using PrefsChange = std::function<void(NotificationPrefs&)>;

} // namespace

Q_DECLARE_METATYPE(std::optional<QList<orlo::InboxRow>>)
Q_DECLARE_METATYPE(PrefsChange)

class NotificationPolicyTest : public QObject {
    Q_OBJECT

private slots:
    void outcome_data()
    {
        QTest::addColumn<std::optional<QList<InboxRow>>>("previous");
        QTest::addColumn<QList<InboxRow>>("current");
        // Each row carries a function that edits default preferences, so it states only the switch
        // it is about.
        QTest::addColumn<PrefsChange>("prefs");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("expected");
        const PrefsChange none = [](NotificationPrefs&) {};
        using Rows = QList<InboxRow>;
        using Previous = std::optional<Rows>;
        const Rows four{blockedA, erroredB, checksC, reviewD};

        // No previous list at all differs from an empty one: with Rows{} the same four rows are
        // announced, as the third case shows.
        QTest::newRow("the first list is only the baseline") << Previous() << four << none << false << QStringList{};
        QTest::newRow("an identical list says nothing") << Previous(four) << four << none << false << QStringList{};
        // Four rows are too many for single alerts, three are not. App occurs in blockedA and
        // reviewD yet is named once, where it first appears.
        QTest::newRow("four new rows: one summary naming each project once")
            << Previous(Rows{}) << four << none << false
            << QStringList{"native blocked 4 agents need you | App, Api, Web", "cue blocked"};
        // Alerts follow the order of the current list, while the cue goes by urgency: errored,
        // though its row comes last.
        QTest::newRow("three new rows: one alert each, the most urgent cue")
            << Previous(Rows{}) << Rows{reviewD, checksC, erroredB} << none << false
            << QStringList{"native awaitingReview App \u2014 docs | Work is waiting for your review.",
                           "native checksFailed Web \u2014 fix | An open PR's checks are failing.",
                           "native errored Api | A tool call failed.", "cue errored"};
        QTest::newRow("muted: rows that left are still withdrawn, nothing new")
            << Previous(Rows{checksC}) << Rows{blockedA}
            << PrefsChange([](NotificationPrefs& p) { p.muted = true; }) << false
            << QStringList{"withdraw checksFailed//r/web/fix"};
        QTest::newRow("attention off behaves as muted")
            << Previous(Rows{}) << Rows{blockedA}
            << PrefsChange([](NotificationPrefs& p) { p.attentionEnabled = false; }) << false << QStringList{};
        QTest::newRow("the session in front is not announced while active")
            << Previous(Rows{}) << Rows{blockedA} << none << true << QStringList{};
        // sb is not the session in front, so it is announced, and through the chip because the app
        // is active.
        QTest::newRow("another session while active: a chip alert")
            << Previous(Rows{}) << Rows{erroredB} << none << true
            << QStringList{"chip errored Api | A tool call failed.", "cue errored"};
        QTest::newRow("notify off for a kind: no alert and no part in the cue")
            << Previous(Rows{}) << Rows{blockedA, reviewD}
            << PrefsChange([](NotificationPrefs& p) { p.notify[Kind::blocked] = false; }) << false
            << QStringList{"native awaitingReview App \u2014 docs | Work is waiting for your review.", "cue awaitingReview"};
        // The blocked row is silenced, so checksFailed supplies the sound; its cue is the one
        // named errored.
        QTest::newRow("sound off for a kind: the alert stays, the cue goes to the next kind")
            << Previous(Rows{}) << Rows{blockedA, checksC}
            << PrefsChange([](NotificationPrefs& p) { p.sound[Kind::blocked] = false; }) << false
            << QStringList{"native blocked App \u2014 feat | Claude is asking for input.",
                           "native checksFailed Web \u2014 fix | An open PR's checks are failing.", "cue errored"};
        QTest::newRow("no sounding kind left: no cue")
            << Previous(Rows{}) << Rows{reviewD}
            << PrefsChange([](NotificationPrefs& p) { p.sound[Kind::awaitingReview] = false; }) << false
            << QStringList{"native awaitingReview App \u2014 docs | Work is waiting for your review."};
        // Without a session the row is identified by its panel, so pw and px count as different
        // rows. The body is the panel's own detail, not the general text for blocked.
        QTest::newRow("a panel waiting before its session: announced, and withdrawn as itself")
            << Previous(Rows{waitingPanel(QStringLiteral("pw"))}) << Rows{waitingPanel(QStringLiteral("px"))} << none
            << false
            << QStringList{"native blocked Cli \u2014 main | Try the new model?", "withdraw blocked/panel/pw", "cue blocked"};
        QTest::newRow("the panel in front, without a session, is not announced while active")
            << Previous(Rows{}) << Rows{waitingPanel(QStringLiteral("pf"))} << none << true << QStringList{};
        // The kind is part of a row's id, so the same session going from blocked to errored is one
        // row gone and a new one come.
        QTest::newRow("a session whose flag changes kind: withdrawn and announced")
            << Previous(Rows{blockedA}) << Rows{erroredA} << none << false
            << QStringList{"native errored App \u2014 feat | A tool call failed.", "withdraw blocked/sa", "cue errored"};
    }
    void outcome()
    {
        QFETCH(std::optional<QList<InboxRow>>, previous);
        QFETCH(QList<InboxRow>, current);
        QFETCH(PrefsChange, prefs);
        QFETCH(bool, active);
        QFETCH(QStringList, expected);
        NotificationPrefs p;
        prefs(p);
        // Session sa and panel pf are in front for the whole table, but this holds alerts back
        // only where active is true.
        const FocusFacts focus{active, {QStringLiteral("sa")}, {QStringLiteral("pf")}};
        QCOMPARE(describe(NotificationPolicy::outcome(previous, current, p, focus)), expected);
    }

    // What a desktop notification is built from: ids, threads and sessions.
    void alertIdentities()
    {
        InboxRow withDetail = blockedA;
        withDetail.detail = QStringLiteral("Allow Bash(rm -rf build)?");
        InboxRow inWorkstream = reviewD;
        inWorkstream.workstreamId = QStringLiteral("ws1");
        const QList<InboxAlert> alerts =
            NotificationPolicy::alerts({withDetail, erroredB, inWorkstream}, InboxAlert::Channel::native);
        QCOMPARE(alerts.size(), 3);
        QCOMPARE(alerts[0].id, withDetail.id());
        QCOMPARE(alerts[0].body, QStringLiteral("Allow Bash(rm -rf build)?"));
        QCOMPARE(alerts[0].threadIdentifier, QStringLiteral("/r/app\u0001feat"));
        QCOMPARE(alerts[0].sessionId, std::optional<QString>(QStringLiteral("sa")));
        QCOMPARE(alerts[1].title, QStringLiteral("Api"));
        // Without a branch the separator stays, with nothing behind it.
        QCOMPARE(alerts[1].threadIdentifier, QStringLiteral("/r/api\u0001"));
        // A workstream id adds a third part, which keeps its thread apart from that of the plain
        // branch.
        QCOMPARE(alerts[2].threadIdentifier, QStringLiteral("/r/app\u0001docs\u0001ws1"));
        QCOMPARE(alerts[2].sessionId, std::nullopt);

        // Four rows collapse into one alert under a fixed id. It takes the most urgent kind,
        // blocked, although that row is last, and it carries no session because it stands for
        // several rows.
        const QList<InboxAlert> summary = NotificationPolicy::alerts({reviewD, checksC, erroredB, blockedA},
                                                                     InboxAlert::Channel::chip);
        QCOMPARE(summary.size(), 1);
        QCOMPARE(summary[0].id, QStringLiteral("summary"));
        QCOMPARE(summary[0].threadIdentifier, QStringLiteral("summary"));
        QCOMPARE(summary[0].kind, Kind::blocked);
        QCOMPARE(summary[0].sessionId, std::nullopt);
        QCOMPARE(summary[0].channel, InboxAlert::Channel::chip);
        // Equal urgency: the first row's kind stays.
        QCOMPARE(NotificationPolicy::alerts({reviewD, checksC, erroredB, reviewD}, InboxAlert::Channel::chip)[0].kind,
                 Kind::checksFailed);
    }

    // A session is visible when its panel is the current one of a selected project. Each project
    // below but the first misses one condition, so only s2 is left.
    void visibleSessions()
    {
        auto panel = [](const QString& id, std::optional<QString> session) {
            Panel p;
            p.id = id;
            p.sessionId = session;
            return p;
        };
        // Both panels have a session, but p2 is the current one, so s1 stays out.
        Project app{QStringLiteral("app"), QStringLiteral("App"), QStringLiteral("/r/app"),
                    {panel("p1", QStringLiteral("s1")), panel("p2", QStringLiteral("s2"))}, QStringLiteral("p2")};
        // Its current panel has a session, but the project is not in the selected set.
        Project api{QStringLiteral("api"), QStringLiteral("Api"), QStringLiteral("/r/api"),
                    {panel("p3", QStringLiteral("s3"))}, QStringLiteral("p3")};
        // Selected, with a current panel that has no session to offer.
        Project shell{QStringLiteral("sh"), QStringLiteral("Sh"), QStringLiteral("/r/sh"), {panel("p4", std::nullopt)},
                      QStringLiteral("p4")};
        // Selected, but no panel is current, so s5 stays out.
        Project idle{QStringLiteral("idle"), QStringLiteral("Idle"), QStringLiteral("/r/idle"),
                     {panel("p5", QStringLiteral("s5"))}, std::nullopt};
        const QList<Project> projects{app, api, shell, idle};
        const QSet<QString> selected{QStringLiteral("app"), QStringLiteral("sh"), QStringLiteral("idle")};

        QCOMPARE(FocusFacts::visibleSessions(projects, selected, true), QSet<QString>{QStringLiteral("s2")});
        // With the last argument false nothing is visible, whatever is selected; an empty
        // selection has the same result.
        QCOMPARE(FocusFacts::visibleSessions(projects, selected, false), QSet<QString>{});
        QCOMPARE(FocusFacts::visibleSessions(projects, {}, true), QSet<QString>{});
    }
};

QTEST_GUILESS_MAIN(NotificationPolicyTest)
#include "tst_NotificationPolicy.moc"
