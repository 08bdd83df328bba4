/*
 * Checks where a new agent is placed while others are busy in the project, and the prompt and
 * parent title a fork starts with. The placement cases are rows of a table, each run against real
 * folders built on first use in a temporary directory, because links and subfolders have to exist
 * on disk to be told apart. The fork cases pass plain values and need none of those folders.
 */
#include "Orlo/UI/Sidebar/AgentPlacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// The tree is built on the first call and shared by every later one; the static directory deletes
// itself when the program ends.
QTemporaryDir* folders()
{
    // app/ with src/ and .claude/worktrees/fix/, other/, and link -> app.
    static QTemporaryDir dir;
    static bool made = [] {
        QDir root(dir.path());
        root.mkpath("app/src");
        root.mkpath("app/.claude/worktrees/fix");
        // Begins with the letters of app but lies beside it, which the shared prefix row relies
        // on.
        root.mkpath("application");
        return QFile::link(dir.filePath("app"), dir.filePath("link"));
    }();
    Q_UNUSED(made);
    return &dir;
}

// An empty path stays empty and a trailing slash is kept, as the slash row needs.
QString at(const QString& relative) { return relative.isEmpty() ? QString() : folders()->filePath(relative); }

} // namespace

Q_DECLARE_METATYPE(orlo::WorktreeOffer::Placement)

// Where a new agent starts, against the busy agents already working in the
// project, and the texts a fork starts with.
class AgentPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void decisions_data()
    {
        using Placement = WorktreeOffer::Placement;
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<bool>("opensInCheckout");
        // Compared only in rows that don't open in the checkout; in the others its value has no
        // effect.
        QTest::addColumn<bool>("namedSheet");
        QTest::newRow("ask, nobody busy") << Placement::ask << "" << true << false;
        QTest::newRow("ask, busy at the root") << Placement::ask << "app" << false << false;
        QTest::newRow("ask, busy at the root with a slash") << Placement::ask << "app/" << false << false;
        QTest::newRow("ask, busy in a subfolder") << Placement::ask << "app/src" << false << false;
        // link/src is app/src under another name, so comparing the path texts alone would miss
        // this agent.
        QTest::newRow("ask, busy through a link") << Placement::ask << "link/src" << false << false;
        // Inside app by its path, yet a worktree is a checkout of its own, so its agent doesn't
        // make the main one busy.
        QTest::newRow("ask, busy in a worktree") << Placement::ask << "app/.claude/worktrees/fix" << true << false;
        QTest::newRow("ask, busy in a sibling sharing the prefix") << Placement::ask << "application" << true << false;
        // A fixed choice overrides the busy agents: this row opens in the checkout despite one at
        // the root, the next asks for a worktree with none.
        QTest::newRow("main checkout, busy at the root") << Placement::mainCheckout << "app" << true << false;
        QTest::newRow("worktree, nobody busy") << Placement::worktree << "" << false << true;
    }
    void decisions()
    {
        QFETCH(WorktreeOffer::Placement, placement);
        QFETCH(QString, busy);
        QFETCH(bool, opensInCheckout);
        QFETCH(bool, namedSheet);
        // Nobody busy is an empty list, not a list holding an empty path.
        const QStringList busyFolders = busy.isEmpty() ? QStringList{} : QStringList{at(busy)};
        const AgentPlacement::Decision decision = AgentPlacement::decide(placement, at("app"), busyFolders);
        QCOMPARE(decision.opensInCheckout, opensInCheckout);
        if (!opensInCheckout)
            QCOMPARE(decision.purpose == WorktreeOffer::SheetPurpose::nameRequestedWorktree, namedSheet);
    }

    void forkPrompts()
    {
        // The shell characters and quotes in the brief must come through unchanged.
        const QString withPointer = ForkLaunch::prompt("Fix the $(touch x) \"flaky\" test", QString("/t/s1.jsonl"), "s1", "claude-code");
        const QStringList paragraphs = withPointer.split("\n\n");
        QCOMPARE(paragraphs.size(), 4);
        QCOMPARE(paragraphs.at(1), QString("Fix the $(touch x) \"flaky\" test"));
        QCOMPARE(paragraphs.at(2), QString("If the brief turns out thin, the parent session's full conversation is on "
                                           "disk at /t/s1.jsonl (session s1, claude-code). Read it rather than guessing."));
        // With no transcript to point at, the pointer paragraph is dropped and three of the four
        // remain.
        QCOMPARE(ForkLaunch::prompt("b", std::nullopt, "", "codex").split("\n\n").size(), 3);
    }

    void parentTitles()
    {
        Panel panel;
        panel.title = "claude";
        QCOMPARE(ForkLaunch::parentTitle(std::nullopt), QString("An agent"));
        QCOMPARE(ForkLaunch::parentTitle(panel), QString("claude"));
        // A custom title of blanks alone counts as none, so the panel's own title is used;
        // otherwise it is trimmed.
        panel.customTitle = " \t ";
        QCOMPARE(ForkLaunch::parentTitle(panel), QString("claude"));
        panel.customTitle = "  Parser fix ";
        QCOMPARE(ForkLaunch::parentTitle(panel), QString("Parser fix"));
    }
};

QTEST_GUILESS_MAIN(AgentPlacementTest)
#include "tst_AgentPlacement.moc"
