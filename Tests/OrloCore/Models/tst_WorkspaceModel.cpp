/*
 * Pins down rules of the workspace value types that other code can rely on: what an empty
 * workspace holds, how a space finds its identity, and how panels compare and enums map to text.
 * The identity lookup returns a variant with either an Identity or an IdentityError, so its test
 * first asks for the alternative the row expects and then compares the contents.
 */
#include "OrloCore/Models/Workspace.h"

#include <QTest>

using namespace orlo;

class WorkspaceModelTest : public QObject {
    Q_OBJECT

private slots:
    void emptyWorkspace();
    void identityForSpace_data();
    void identityForSpace();
    void workstreamFlag();
    void panelsDifferingInModelLocationAreNotEqual();
    void rawValuesOfPanelKindAndModelLocation();
};

void WorkspaceModelTest::emptyWorkspace()
{
    const Workspace empty = Workspace::empty();
    QCOMPARE(empty.schemaVersion, 2);
    QVERIFY(empty.spaces.isEmpty());
    QVERIFY(!empty.activeSpaceId);
    QVERIFY(empty.identities.isEmpty());
}

Q_DECLARE_METATYPE(std::optional<QString>)

void WorkspaceModelTest::identityForSpace_data()
{
    QTest::addColumn<std::optional<QString>>("identityId");
    QTest::addColumn<QList<Identity>>("identities");
    QTest::addColumn<QString>("expectedId");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<bool>("fails");

    // Both entries share the id "W" and differ in name and directory, so the expected name tells
    // which one the lookup took.
    const Identity work{"W", "Work", QString("/ids/work/claude-code")};
    const Identity workAgain{"W", "Work again", QString("/ids/other/claude-code")};
    // A listed entry that uses the id "home". Its own name and directory would show up in the
    // result if the lookup read it from the list.
    const Identity fakeHome{"home", "Not home", QString("/ids/fake/claude-code")};

    QTest::newRow("absent id, no identities") << std::optional<QString>() << QList<Identity>{} << "home" << "Home" << false;
    QTest::newRow("home id, no identities") << std::optional<QString>("home") << QList<Identity>{} << "home" << "Home" << false;
    QTest::newRow("home id never reads a listed home")
        << std::optional<QString>("home") << QList<Identity>{fakeHome} << "home" << "Home" << false;
    QTest::newRow("first of two with one id")
        << std::optional<QString>("W") << QList<Identity>{work, workAgain} << "W" << "Work" << false;
    // In failing rows expectedId is the id the error has to carry, and expectedName is not read.
    QTest::newRow("unknown id") << std::optional<QString>("X") << QList<Identity>{work} << "X" << "" << true;
    // An empty id is still a present value: an absent id leads to home, while "" gives an error.
    QTest::newRow("empty id is not home") << std::optional<QString>("") << QList<Identity>{work} << "" << "" << true;
}

void WorkspaceModelTest::identityForSpace()
{
    QFETCH(std::optional<QString>, identityId);
    QFETCH(QList<Identity>, identities);
    QFETCH(QString, expectedId);
    QFETCH(QString, expectedName);
    QFETCH(bool, fails);

    Workspace workspace;
    workspace.identities = identities;
    Space space;
    space.id = "S";
    space.identityId = identityId;

    const auto result = workspace.identity(space);
    if (fails) {
        const auto* error = std::get_if<IdentityError>(&result);
        // QVERIFY leaves the slot when it fails, so a null pointer is not dereferenced on the next
        // line.
        QVERIFY(error);
        QCOMPARE(*error, IdentityError::unknownIdentity(expectedId));
        return;
    }
    const auto* identity = std::get_if<Identity>(&result);
    QVERIFY(identity);
    QCOMPARE(identity->id, expectedId);
    QCOMPARE(identity->name, expectedName);
    // Home has no configuration directory. This also catches a result that mixes the built-in name
    // with the directory of a listed "home".
    if (expectedId == "home")
        QVERIFY(!identity->configDir);
}

void WorkspaceModelTest::workstreamFlag()
{
    Project project{.id = "P", .name = "App", .path = "/code/app"};
    QVERIFY(!project.isWorkstream());
    // The optional now holds a null string. The answer depends on whether a parent id is present,
    // not on its text.
    project.parentProjectId = QString();
    QVERIFY(project.isWorkstream());
}

void WorkspaceModelTest::panelsDifferingInModelLocationAreNotEqual()
{
    Panel a{.id = "A", .kind = PanelKind::agent, .title = "claude", .cwd = "/code"};
    Panel b = a;
    QCOMPARE(a, b);
    // The location is the one difference between the two panels, so equality has to include it.
    b.modelLocation = OllamaModelLocation::local;
    QVERIFY(!(a == b));
    QVERIFY(a.backendId.isAnthropic());
    QCOMPARE(a.agentId, AgentID::claudeCode);
}

void WorkspaceModelTest::rawValuesOfPanelKindAndModelLocation()
{
    // Each kind has to survive the trip to text and back. A new kind is covered here once
    // allPanelKinds() returns it.
    for (PanelKind kind : allPanelKinds())
        QCOMPARE(panelKindFromRawValue(rawValue(kind)), kind);
    QCOMPARE(rawValue(PanelKind::browser), QString("browser"));
    QVERIFY(!panelKindFromRawValue("Shell"));
    QCOMPARE(ollamaModelLocationFromRawValue("cloud"), OllamaModelLocation::cloud);
    QVERIFY(!ollamaModelLocationFromRawValue("remote"));
}

QTEST_GUILESS_MAIN(WorkspaceModelTest)
#include "tst_WorkspaceModel.moc"
