// The ledger of where agent panels work, with its log lines, and the notices
// after a worktree was retired.

#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Handoff/RetireNotice.h"

#include <QtTest>

using namespace orlo;
using Resolution = LiveWorktree::PanelResolution;

// QTest stores table cells as QVariant, so a type used in addColumn and QFETCH must be known to
// Qt's meta-type system. The macro has to stand at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(PanelLocation)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The trailing Z makes this a UTC time, so the expected log lines read the same in whichever time
// zone the tests run.
const QDateTime at = QDateTime::fromString("2026-01-02T03:04:05Z", Qt::ISODate);

// Builds one panel's resolution with the project folder fixed. The defaults describe a panel
// sitting in that folder, found through its session's cwd, so a test spells out just the part it
// varies.
Resolution resolution(const QString& panel, std::optional<QString> session, PanelLocation location,
                      std::optional<QString> cwd = QStringLiteral("/home/ann/src/app"),
                      PanelLocationEvidence evidence = PanelLocationEvidence::sessionCwd)
{
    return {panel, session, QStringLiteral("/home/ann/src/app"), {location, evidence, cwd}};
}

} // namespace

class PanelContextLedgerTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one resolution and the complete log line it must produce, so a change to
    // field order, spacing or the time format shows up here.
    void lines_data()
    {
        QTest::addColumn<PanelLocation>("location");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<std::optional<QString>>("cwd");
        QTest::addColumn<QString>("line");
        // The home prefix is shortened to ~ in both the cwd and the location, and the worktree's
        // last argument follows the @ sign.
        QTest::newRow("worktree under the home")
            << PanelLocation::worktree("/home/ann/src/app", "/home/ann/src/app/.claude/worktrees/fix", "fix")
            << std::optional<QString>("S9") << std::optional<QString>("/home/ann/src/app/.claude/worktrees/fix")
            << "panel=A1 session=S9 evidence=sessionCwd cwd=~/src/app/.claude/worktrees/fix "
               "location=worktree(~/src/app/.claude/worktrees/fix @ fix) gen=1 at=2026-01-02T03:04:05Z";
        // Shortening must stop at a path separator: /home/ann becomes ~, but /home/anna/app starts
        // with the same letters and would turn into a wrong path if only the text were compared.
        QTest::newRow("the home itself; a sibling sharing its letters stays whole")
            << PanelLocation::main("/home/anna/app") << std::optional<QString>() << std::optional<QString>("/home/ann")
            << "panel=A1 session=- evidence=sessionCwd cwd=~ location=main(/home/anna/app) gen=1 at=2026-01-02T03:04:05Z";
        // An absent session and an absent cwd are each written as a dash, so the line keeps its
        // number of fields.
        QTest::newRow("nothing known")
            << PanelLocation{PanelLocation::Unknown{PanelLocationGap::detachedHead}} << std::optional<QString>()
            << std::optional<QString>()
            << "panel=A1 session=- evidence=sessionCwd cwd=- location=unknown(detachedHead) gen=1 at=2026-01-02T03:04:05Z";
        QTest::newRow("outside") << PanelLocation{PanelLocation::Outside{"/tmp/x"}} << std::optional<QString>("S1")
                                 << std::optional<QString>("/tmp/x")
                                 << "panel=A1 session=S1 evidence=sessionCwd cwd=/tmp/x location=outside(/tmp/x) gen=1 "
                                    "at=2026-01-02T03:04:05Z";
    }
    // A fresh ledger per row keeps the generation at 1. Comparing the entire list also proves that
    // one update of one new panel logs exactly one line.
    void lines()
    {
        QFETCH(PanelLocation, location);
        QFETCH(std::optional<QString>, session);
        QFETCH(std::optional<QString>, cwd);
        QFETCH(QString, line);
        QStringList logged;
        PanelContextLedger ledger(Clock::fixed(at), [&](const QString& text) { logged << text; }, "/home/ann");
        ledger.update({resolution("A1", session, location, cwd)});
        QCOMPARE(logged, QStringList{line});
    }

    // Only a changed situation is stored and logged; a panel gone is evicted
    // with its report; every event takes the next generation.
    void changesAndEvictions()
    {
        ManualClock clock(at);
        QStringList logged;
        PanelContextLedger ledger(clock.clock(), [&](const QString& text) { logged << text; }, "/home/ann");
        QSignalSpy published(&ledger, &PanelContextLedger::contextsChanged);
        // An empty update of an empty ledger is no change, so nothing is announced.
        ledger.update({});
        QCOMPARE(published.size(), 0);

        const PanelLocation main = PanelLocation::main("/home/ann/src/app");
        const QList<Resolution> first{resolution("A", "S1", main), resolution("B", "S2", main),
                                      resolution("C", "S3", main)};
        // Three new panels take generations 1 to 3, yet contextsChanged fires once for the whole
        // update.
        ledger.update(first);
        QCOMPARE(ledger.generation(), 3);
        QCOMPARE(published.size(), 1);
        // A report is planted for C so that its removal along with the panel can be checked
        // further down.
        ledger.reports.insert("C", {"/home/ann/src/app", at});

        // Five seconds pass but the resolutions are equal, so A keeps its first observedAt: the
        // time tells when the situation began, not when it was last seen.
        clock.advance(5000);
        ledger.update(first);
        QCOMPARE(published.size(), 1);
        QCOMPARE(logged.size(), 3);
        QCOMPARE(ledger.context("A")->observedAt, at);

        // Evidence alone changes A; B's session changes; C goes.
        ledger.update({resolution("A", "S1", main, "/home/ann/src/app", PanelLocationEvidence::agentReported),
                       resolution("B", "S4", main)});
        QCOMPARE(published.size(), 2);
        QCOMPARE(logged.mid(3, 1).first(), QStringLiteral("panel=C evicted gen=4 at=2026-01-02T03:04:10Z"));
        QCOMPARE(ledger.context("A")->generation, 5);
        QCOMPARE(ledger.context("B")->generation, 6);
        QVERIFY(!ledger.context("C"));
        QVERIFY(!ledger.reports.contains("C"));

        // Leaving both remaining panels out evicts them, which adds two lines to the six logged so
        // far and announces one more change.
        ledger.update({});
        QCOMPARE(logged.size(), 8);
        QVERIFY(ledger.contexts().isEmpty());
        QCOMPARE(published.size(), 3);
    }

    // An empty title stands for an outcome that needs no notice. The kind travels as an int, which
    // spares the enum a meta-type declaration.
    void retireNotices_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        using Kind = RetireOutcome::Kind;
        QTest::newRow("removed") << int(Kind::removed) << "" << "" << "";
        QTest::newRow("kept branch") << int(Kind::removedKeptBranch) << "" << "Kept the branch"
                                     << "Removed the worktree. git kept `feature/x` \u2014 it has commits your main "
                                        "checkout doesn't.";
        QTest::newRow("dirty") << int(Kind::keptDirty) << "" << "Couldn't retire this worktree"
                               << "That worktree still has uncommitted changes, so git kept it.";
        QTest::newRow("nothing") << int(Kind::noWorktree) << "" << "Nothing to retire"
                                 << "No worktree has `feature/x` checked out, so there was nothing to remove.";
        // Blank space around git's message is cut off before it is quoted.
        QTest::newRow("git said something") << int(Kind::failed) << "\n  fatal: locked\n\n"
                                            << "Couldn't retire this worktree"
                                            << "Orlo couldn't remove that worktree. git said:\n\nfatal: locked";
        // A message of nothing but spaces and line breaks counts as empty and gets the wording
        // without a quotation.
        QTest::newRow("git said nothing") << int(Kind::failed) << " \n\n " << "Couldn't retire this worktree"
                                          << "Orlo couldn't remove that worktree, and git said nothing about why.";
    }
    void retireNotices()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, text);
        RetireOutcome outcome;
        outcome.kind = RetireOutcome::Kind(kind);
        outcome.message = message;
        const auto notice = RetireNotice::notice(outcome, "feature/x");
        if (title.isEmpty()) {
            QVERIFY(!notice);
            return;
        }
        // Wrapping the expected content in an optional makes a missing notice a failed comparison
        // instead of a dereference of nothing.
        QCOMPARE(notice, std::optional(RetireNotice::Content{title, text}));
    }
};

// A core application is enough, since nothing here opens a window. The moc include after it is
// needed because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(PanelContextLedgerTest)
#include "tst_PanelContextLedger.moc"
