/*
 * Checks how candidates, given as encoded folder names with a time, become a list of suggested
 * projects. The names go through a resolver callback, known projects are filtered out, names of
 * one folder are merged, and the rest is sorted by time and cut to a limit. A fixed table takes
 * the resolver's place, so no real folders are needed.
 */
#include "OrloShell/Workspace/ProjectSuggestions.h"

#include <QHash>
#include <QTest>

using namespace orlo;

namespace {

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute), Qt::UTC);
}

// Resolves an encoded name through a fixed table, as the session resolver does
// for names it has already mapped.
auto resolver(const QHash<QString, QString>& table)
{
    // The table is captured by value because callers pass temporaries, which are gone before the
    // lambda is called.
    return [table](const QString& encoded) -> std::optional<QString> {
        if (auto it = table.constFind(encoded); it != table.constEnd())
            return *it;
        return std::nullopt;
    };
}

} // namespace

class ProjectSuggestionsTest : public QObject {
    Q_OBJECT

private slots:
    void mergesNamesOfOneFolder();
    void skipsProjectsWorktreesAndUnresolved();
    void newestFirstUpToTheLimit();
};

void ProjectSuggestionsTest::mergesNamesOfOneFolder()
{
    const auto resolve = resolver({{"-home-u-app", "/home/u/app"}, {"-home-u-app-", "/home/u/app"}, {"-home-u-lib", "/home/u/lib"}});
    const QList<ProjectCandidate> candidates{
        {"-home-u-app", at(10)}, {"-home-u-lib", at(9)}, {"-home-u-app-", at(11)}, {"-home-u-app", at(8)}};
    // Three candidates resolve to /home/u/app, at 10, 11 and 8 o'clock; they become one suggestion
    // that carries the latest time, 11.
    const QList<ProjectSuggestion> expected{{"/home/u/app", "app", at(11)}, {"/home/u/lib", "lib", at(9)}};
    QCOMPARE(ProjectSuggestions::suggest(candidates, {}, resolve, 8), expected);
}

void ProjectSuggestionsTest::skipsProjectsWorktreesAndUnresolved()
{
    const auto resolve = resolver({
        {"-home-u-app", "/home/u/app"},
        {"-home-u-app--claude-worktrees-fix", "/home/u/app/.claude/worktrees/fix"},
        {"-home-u-lib", "/home/u/lib/"},
    });
    const QList<ProjectCandidate> candidates{
        {"-home-u-app", at(12)}, // already a project, though the newest
        {"-home-u-app--claude-worktrees-fix", at(11)},
        {"-home-u-unknown", at(10)},
        {"-home-u-lib", at(9)}, // differs from the project path only by its "/"
    };
    // The worktree path equals no project path, so comparing paths alone would not drop it. The
    // name is lib despite the slash at the end.
    const QList<ProjectSuggestion> expected{{"/home/u/lib/", "lib", at(9)}};
    QCOMPARE(ProjectSuggestions::suggest(candidates, {"/home/u/app", "/home/u/lib"}, resolve, 8), expected);
}

void ProjectSuggestionsTest::newestFirstUpToTheLimit()
{
    QHash<QString, QString> table;
    QList<ProjectCandidate> candidates;
    // 5 and 12 have no common factor, so the twelve entries get the hours 1 to 12 once each, in
    // the order 1, 6, 11, 4 and so on.
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("-p%1").arg(i);
        table.insert(name, QString("/p/%1").arg(i));
        // Spread the times out of list order.
        candidates.append({name, at(1 + (i * 5) % 12)});
    }
    const auto suggestions = ProjectSuggestions::suggest(candidates, {}, resolver(table), 8);
    QCOMPARE(suggestions.size(), 8);
    // The hours run from 12 down to 5, which shows that sorting comes before the cut.
    for (int i = 0; i < suggestions.size(); ++i)
        QCOMPARE(suggestions.at(i).lastActivityAt, at(12 - i));
    QCOMPARE(suggestions.first().id(), suggestions.first().path);
    QVERIFY(ProjectSuggestions::suggest(candidates, {}, resolver(table), 0).isEmpty());
    QCOMPARE(ProjectSuggestions::suggest(candidates, {}, resolver(table), 50).size(), 12);
}

QTEST_GUILESS_MAIN(ProjectSuggestionsTest)
#include "tst_ProjectSuggestions.moc"
