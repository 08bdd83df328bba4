/*
 * Checks the editing of a space through a draft, and the rule that turns a drag within a list into
 * a pair of indexes. A draft is filled from a space, changed as raw text and then applied to a
 * space; trimming and the turning of blanks into absent values show up in the applied result, not
 * in the draft's setters.
 */
#include "OrloCore/Models/Identity.h"
#include "OrloCore/Models/SpaceDraft.h"

#include <QtTest>

using namespace orlo;

class SpaceDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appliedWritesOnlyItsFields()
    {
        Space space;
        space.id = QStringLiteral("S1");
        space.name = QStringLiteral("Old");
        // These fields are not part of the edit. They get non-default values so that a result
        // which lost them would fail the comparisons below.
        space.envVars = {{QStringLiteral("K"), QStringLiteral("V")}};
        space.projects = {Project{}};
        space.projects[0].id = QStringLiteral("P1");
        space.lastSelectedProjectId = QStringLiteral("P1");
        space.launchOverrides = {{AgentID::codex, QStringLiteral("old")}};
        SpaceDraft draft = SpaceDraft::from(space);
        QCOMPARE(draft.name, QStringLiteral("Old"));
        draft.name = QStringLiteral("  Work \n");
        draft.rootPath = QStringLiteral("  /srv/work  ");
        // Only one entry survives: the claudeCode text is trimmed, while the blank codex text
        // removes that override, including the "old" value the space had.
        draft.launchOverrides = {{AgentID::claudeCode, QStringLiteral(" wrap claude ")}, {AgentID::codex, QStringLiteral("   ")}};
        draft.setAccentSelection(QStringLiteral("teal"));
        const Space applied = draft.applied(space);
        QCOMPARE(applied.name, QStringLiteral("Work"));
        QCOMPARE(applied.rootPath, std::optional<QString>(QStringLiteral("/srv/work")));
        QCOMPARE(applied.launchOverrides, (QMap<AgentID, QString>{{AgentID::claudeCode, QStringLiteral("wrap claude")}}));
        QCOMPARE(applied.accent, std::optional<QString>(QStringLiteral("teal")));
        QCOMPARE(applied.envVars, space.envVars);
        QCOMPARE(applied.projects, space.projects);
        QCOMPARE(applied.lastSelectedProjectId, space.lastSelectedProjectId);
        // A blank folder is none; the empty accent and the home identity are none.
        draft.setFolderText(QStringLiteral("   "));
        draft.setAccentSelection(QString());
        draft.setIdentitySelection(Identity::homeId());
        const Space cleared = draft.applied(space);
        QVERIFY(!cleared.rootPath && !cleared.accent && !cleared.identityId);
        QCOMPARE(SpaceDraft().icon, QStringLiteral("person"));
    }

    void moves_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("before");
        QTest::addColumn<int>("from"); // -1: no move
        QTest::addColumn<int>("to");
        // The target index counts positions in the list before the dragged item is taken out. A
        // dropped before D gives 3, D's own index, although A ends up at index 2.
        QTest::newRow("A before D") << "A" << "D" << true << 0 << 3;
        QTest::newRow("D after A") << "D" << "A" << false << 3 << 1;
        // Position 1 lies directly in front of B, so the order stays the same, yet a move is still
        // returned. A result therefore does not prove a change.
        QTest::newRow("B after A (no change)") << "B" << "A" << false << 1 << 1;
        QTest::newRow("on itself") << "B" << "B" << true << -1 << 0;
        QTest::newRow("foreign text") << "not a space" << "A" << true << -1 << 0;
    }
    void moves()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, before);
        QFETCH(int, from);
        QFETCH(int, to);
        const auto move = SpaceReorder::move(dragged, target, before, {"A", "B", "C", "D"});
        // A negative start marks a row that expects no move; its "to" cell is just a filler.
        if (from < 0)
            QVERIFY(!move);
        else
            QCOMPARE(move, std::optional<SpaceReorder::Move>({from, to}));
        // The middle belongs to the far side: with a size of 40, 10 places before and 20 does not.
        QVERIFY(SpaceReorder::placesBefore(10, 40) && !SpaceReorder::placesBefore(20, 40));
    }
};

QTEST_GUILESS_MAIN(SpaceDraftTest)
#include "tst_SpaceDraft.moc"
