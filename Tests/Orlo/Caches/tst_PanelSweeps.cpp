/*
 * Checks three pure functions over lists of panel snapshots: IdleSweep::closable,
 * NotesAtRisk::among and LivePanelIndex::byRepo. Two of them are table driven: a _data slot builds
 * input and expected output with the small helpers below, and the test slot passes each row in
 * together with fixed context, such as the live session ids or the default branches. There is no
 * shared state, clock or event loop, so the rows are independent of each other.
 */
#include "Orlo/Caches/PanelSweeps.h"

#include <QtTest>

using namespace orlo;

// Test columns look their type up in Qt's metatype system, which needs these declarations; the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<orlo::IdleSweep::Candidate>)
Q_DECLARE_METATYPE(QList<orlo::LivePanelIndex::Entry>)

namespace {

using Index = QHash<QString, QHash<QString, QString>>;

// The session comes before the running flag in the candidate but after it here, so that rows can
// leave out both optional values.
IdleSweep::Candidate idle(const QString& id, PanelKind kind, bool running, std::optional<QString> session = {},
                          std::optional<QString> worktree = {})
{
    return {id, kind, std::move(session), running, std::move(worktree)};
}

LivePanelIndex::Entry entry(const QString& panel, const QString& repo, std::optional<QString> live,
                            std::optional<QString> launch = {}, std::optional<QString> workstream = {})
{
    return {panel, repo, std::move(live), std::move(launch), std::move(workstream)};
}

// Builds the outer key of the index. The separator stays even without a workstream, so "/r" gives
// "/r" plus U+0001, and repository and workstream cannot run together into another pair's key.
QString group(const QString& repo, const QString& workstream = {})
{
    return repo + QChar(1) + workstream;
}

} // namespace

// The three rules over panel snapshots: which idle panels one sweep closes,
// whose notes are at risk, and the live panel of each branch.
class PanelSweepsTest : public QObject {
    Q_OBJECT

private slots:
    // A panel is closable only if it is an agent, is not running, has no worktree, and its session
    // is neither live nor flagged. Each refusing row breaks one of these conditions, so a failure
    // names the rule that changed.
    void idleSweep_data()
    {
        QTest::addColumn<QList<IdleSweep::Candidate>>("candidates");
        QTest::addColumn<QStringList>("closable");
        QTest::newRow("none") << QList<IdleSweep::Candidate>{} << QStringList{};
        QTest::newRow("stopped agent without session") << QList{idle("a", PanelKind::agent, false)} << QStringList{"a"};
        QTest::newRow("stopped agent, ended session") << QList{idle("a", PanelKind::agent, false, "old")} << QStringList{"a"};
        QTest::newRow("live session") << QList{idle("a", PanelKind::agent, false, "live")} << QStringList{};
        QTest::newRow("flagged session") << QList{idle("a", PanelKind::agent, false, "flagged")} << QStringList{};
        QTest::newRow("running") << QList{idle("a", PanelKind::agent, true)} << QStringList{};
        QTest::newRow("in a worktree") << QList{idle("a", PanelKind::agent, false, {}, "feature")} << QStringList{};
        QTest::newRow("shell and browser")
            << QList{idle("s", PanelKind::shell, false), idle("b", PanelKind::browser, false)} << QStringList{};
        // The running panel drops out and the others keep their places: z stays before a, so the
        // result is not sorted.
        QTest::newRow("input order kept")
            << QList{idle("z", PanelKind::agent, false), idle("r", PanelKind::agent, true), idle("a", PanelKind::agent, false)}
            << QStringList{"z", "a"};
    }
    void idleSweep()
    {
        QFETCH(QList<IdleSweep::Candidate>, candidates);
        QFETCH(QStringList, closable);
        // Both id sets are the same for all rows; a row picks its case through its session name,
        // and "old" is in neither set.
        QCOMPARE(IdleSweep::closable(candidates, {"live"}, {"flagged"}), closable);
    }

    void notesAtRisk()
    {
        // The stopped panel has this work too and is still left out, so having counts is not what
        // puts notes at risk. A running agent without counts is included, because missing counts
        // do not prove that there is no work.
        const SessionWork work{TurnCounts{3, 4}, 9};
        const QList<NotesAtRisk::Candidate> candidates{
            {"a", "with work", PanelKind::agent, true, work},
            {"b", "no counts", PanelKind::agent, true, std::nullopt},
            {"c", "stopped", PanelKind::agent, false, work},
            {"d", "shell", PanelKind::shell, true, std::nullopt},
        };
        const QList<NotesAtRisk::Candidate> atRisk = NotesAtRisk::among(candidates);
        QCOMPARE(atRisk, (QList<NotesAtRisk::Candidate>{candidates[0], candidates[1]}));
        QVERIFY(NotesAtRisk::among({}).isEmpty());
    }

    // The branch of a panel is its live one, else the one it was launched on, else the default
    // branch of its repository.
    void livePanelIndex_data()
    {
        QTest::addColumn<QList<LivePanelIndex::Entry>>("entries");
        QTest::addColumn<Index>("expected");
        QTest::newRow("none") << QList<LivePanelIndex::Entry>{} << Index{};
        QTest::newRow("live branch first")
            << QList{entry("p", "/r", "live", "launch")} << Index{{group("/r"), {{"live", "p"}}}};
        QTest::newRow("then the launch branch")
            << QList{entry("p", "/r", std::nullopt, "launch")} << Index{{group("/r"), {{"launch", "p"}}}};
        QTest::newRow("then the repository's branch")
            << QList{entry("p", "/r", std::nullopt)} << Index{{group("/r"), {{"main", "p"}}}};
        // This repository has no entry in the default branches passed below, so the panel is
        // skipped and not even an empty group is created.
        QTest::newRow("no branch at all") << QList{entry("p", "/unknown", std::nullopt)} << Index{};
        // Entries are applied in input order, so q replaces p; reordering the input would change
        // the result.
        QTest::newRow("later panel on the same branch wins")
            << QList{entry("p", "/r", "b"), entry("q", "/r", "b")} << Index{{group("/r"), {{"b", "q"}}}};
        // The same branch name in two workstreams gives two groups, so neither panel replaces the
        // other.
        QTest::newRow("workstreams apart")
            << QList{entry("p", "/r", "b", {}, "w1"), entry("q", "/r", "b", {}, "w2")}
            << Index{{group("/r", "w1"), {{"b", "p"}}}, {group("/r", "w2"), {{"b", "q"}}}};
    }
    void livePanelIndex()
    {
        QFETCH(QList<LivePanelIndex::Entry>, entries);
        QFETCH(Index, expected);
        QCOMPARE(LivePanelIndex::byRepo(entries, {{"/r", "main"}}), expected);
    }
};

QTEST_MAIN(PanelSweepsTest)
#include "tst_PanelSweeps.moc"
