/*
 * Checks the pure functions that lay out spaces, projects and live rows as blocks, and those that
 * move a selection through them. SkyField::build() combines the spaces with a Facts value, order()
 * flattens the resulting blocks into panel ids, and SkySelection::step() walks such a list with
 * wrap-around. The helpers build small inputs whose names and labels follow from their ids, so
 * expected values can be read off directly.
 */
#include "Orlo/Environment/SkyField.h"

#include <QTest>

using namespace orlo;

namespace {

// The name is the id in upper case, so "p1" gives "P1" and a card showing the id in place of the
// name would be noticed.
Project project(const QString& id)
{
    Project p;
    p.id = id;
    p.name = id.toUpper();
    p.path = QStringLiteral("/p/") + id;
    return p;
}

Space space(const QString& id, QList<Project> projects, std::optional<QString> accent = std::nullopt)
{
    Space s;
    s.id = id;
    s.name = id;
    s.icon = QStringLiteral("folder");
    s.projects = std::move(projects);
    s.accent = std::move(accent);
    return s;
}

LiveRow live(const QString& panelId, int forks = 0)
{
    LiveRow row;
    row.panelId = panelId;
    row.label = QStringLiteral("label ") + panelId;
    row.forkCount = forks;
    return row;
}

} // namespace

// Lets the test data table store and fetch this type. The macro specialises a Qt template, so it
// has to stay outside the namespaces and ahead of the first use in addColumn.
Q_DECLARE_METATYPE(std::optional<QString>)

class SkyFieldTest : public QObject {
    Q_OBJECT

private slots:
    // Every space is a block, quiet ones too; every project a card, also
    // without live panels; rows carry the facts of their panel.
    void blocks()
    {
        // No spaces give an empty list, not a placeholder block.
        QCOMPARE(SkyField::build({}, {}), QList<SkySpaceBlock>());

        SkyField::Facts facts;
        facts.live[QStringLiteral("p1")] = {live(QStringLiteral("a"), 2), live(QStringLiteral("b"))};
        // No space holds this project, so its row z must not appear in any block.
        facts.live[QStringLiteral("elsewhere")] = {live(QStringLiteral("z"))};
        facts.attentionPanelIds = {QStringLiteral("b")};
        facts.agentSymbols = {{QStringLiteral("a"), QStringLiteral("terminal")}};
        // Identity labels are looked up by space id: "work" gets one, while "home" has no entry
        // and ends up with nullopt.
        facts.identityLabels = {{QStringLiteral("work"), QStringLiteral("Work account")}};
        facts.activeSpaceId = QStringLiteral("work");
        const QList<SkySpaceBlock> blocks =
            SkyField::build({space(QStringLiteral("home"), {project(QStringLiteral("p1")), project(QStringLiteral("p2"))},
                                   QStringLiteral("teal")),
                             space(QStringLiteral("work"), {}), space(QStringLiteral("idle"), {project(QStringLiteral("p3"))})},
                            facts);
        QCOMPARE(blocks.size(), 3);
        const SkySpaceBlock& home = blocks.at(0);
        QCOMPARE(home.accentId, std::optional(QStringLiteral("teal")));
        QCOMPARE(home.identityLabel, std::nullopt);
        QVERIFY(!home.isActive);
        QVERIFY(!home.isQuiet());
        QCOMPARE(home.cards.size(), 2);
        QCOMPARE(home.cards.at(0).name, QStringLiteral("P1"));
        // Row a takes its fork count of 2 and its symbol from the facts. Row b has no symbol entry
        // and falls back to "sparkle", and its last field is true because b is among the attention
        // panels.
        QCOMPARE(home.cards.at(0).rows,
                 (QList<SkySessionRow>{{"a", "p1", "label a", 2, "terminal", false},
                                       {"b", "p1", "label b", 0, "sparkle", true}}));
        QVERIFY(home.cards.at(1).rows.isEmpty());
        QCOMPARE(blocks.at(1).identityLabel, std::optional(QStringLiteral("Work account")));
        QVERIFY(blocks.at(1).isActive);
        QVERIFY(blocks.at(1).isQuiet());
        QVERIFY(blocks.at(2).isQuiet());

        // With no active space id even "work", which was active above, must come out inactive.
        facts.activeSpaceId.reset();
        for (const SkySpaceBlock& block : SkyField::build({space(QStringLiteral("work"), {})}, facts))
            QVERIFY(!block.isActive);
    }

    // The cycling order runs block by block, card by card; locating finds
    // the first row of a panel.
    void orderAndLocate()
    {
        SkyField::Facts facts;
        facts.live[QStringLiteral("p1")] = {live(QStringLiteral("a")), live(QStringLiteral("b"))};
        facts.live[QStringLiteral("p3")] = {live(QStringLiteral("c"))};
        const QList<SkySpaceBlock> blocks = SkyField::build(
            {space(QStringLiteral("s1"), {project(QStringLiteral("p1")), project(QStringLiteral("p2"))}),
             space(QStringLiteral("quiet"), {}), space(QStringLiteral("s2"), {project(QStringLiteral("p3"))})},
            facts);
        // Project p2 and the space "quiet" have no live rows and leave no gap in the order.
        QCOMPARE(SkyField::order(blocks), (QStringList{"a", "b", "c"}));
        QCOMPARE(SkyField::order({}), QStringList());
        QCOMPARE(SkyField::locate(QStringLiteral("c"), blocks),
                 std::optional(SkyLocation{QStringLiteral("s2"), QStringLiteral("p3")}));
        QCOMPARE(SkyField::locate(QStringLiteral("gone"), blocks), std::nullopt);
    }

    void stepping_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<int>("by");
        QTest::addColumn<std::optional<QString>>("expected");
        const QStringList abc{"a", "b", "c"};
        const auto id = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
        QTest::newRow("empty") << QStringList() << id("a") << 1 << std::optional<QString>();
        QTest::newRow("on") << abc << id("a") << 1 << id("b");
        QTest::newRow("last wraps to first") << abc << id("c") << 1 << id("a");
        QTest::newRow("first wraps to last") << abc << id("a") << -1 << id("c");
        // From index 1, seven steps back is -6, which wraps in a list of three to index 0, so a. A
        // plain remainder could go negative for other steps, so the wrap has to handle both signs.
        QTest::newRow("big steps wrap") << abc << id("b") << -7 << id("a");
        QTest::newRow("one stays") << QStringList{"a"} << id("a") << -1 << id("a");
        // With no current selection a step forward lands on the first entry instead of moving past
        // it, and a step of zero does the same.
        QTest::newRow("none forward") << abc << std::optional<QString>() << 1 << id("a");
        QTest::newRow("none, zero") << abc << std::optional<QString>() << 0 << id("a");
        // An id that is no longer in the order counts as no selection, so going backward starts at
        // the last entry.
        QTest::newRow("stopped backward") << abc << id("gone") << -1 << id("c");
        // Here a is at indexes 0 and 2. Stepping from the first gives b, whereas stepping from the
        // second would wrap round to a.
        QTest::newRow("first occurrence") << QStringList{"a", "b", "a"} << id("a") << 1 << id("b");
    }
    void stepping()
    {
        QFETCH(QStringList, order);
        QFETCH(std::optional<QString>, from);
        QFETCH(int, by);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(SkySelection::step(from, order, by), expected);
    }
};

QTEST_GUILESS_MAIN(SkyFieldTest)
#include "tst_SkyField.moc"
