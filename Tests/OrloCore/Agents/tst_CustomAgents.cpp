#include "OrloCore/Agents/CustomAgent.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

class CustomAgentsTest : public QObject {
    Q_OBJECT

private slots:
    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("punctuation and spaces") << " Release Notes: Writer 2 " << "release-notes-writer-2";
        QTest::newRow("accents stay") << "Ünïcode Bot" << "ünïcode-bot";
        QTest::newRow("case and separators fold") << "Re-viewer!" << "re-viewer";
        QTest::newRow("long names are cut") << QString(100, QLatin1Char('a')) << QString(64, QLatin1Char('a'));
        QTest::newRow("a separator can end the cut") << QString(63, QLatin1Char('a')) + " b" << QString(63, QLatin1Char('a')) + "-";
        QTest::newRow("nothing left") << " !? " << "orlo-agent-0a1b2c3d-0000-4000-8000-000000000001";
    }

    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        CustomAgent agent;
        agent.id = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000001}"));
        agent.name = name;
        QCOMPARE(agent.slug(), slug);
    }

    void drafts()
    {
        CustomAgentDraft draft;
        QCOMPARE(draft.validationMessage(), std::optional<QString>(QStringLiteral("Give this agent a name.")));
        draft.name = QStringLiteral(" Reviewer ");
        QCOMPARE(draft.validationMessage(), std::optional<QString>(QStringLiteral("Describe when to use this agent.")));
        draft.description = QStringLiteral("reviews");
        draft.instructions = QStringLiteral("\n be strict \n");
        draft.model = QStringLiteral("   ");
        const std::optional<CustomAgent> agent = draft.makeAgent();
        QVERIFY(agent);
        QCOMPARE(agent->name, QStringLiteral("Reviewer"));
        QCOMPARE(agent->instructions, QStringLiteral("be strict"));
        QVERIFY(!agent->model);
        QVERIFY(!CustomAgentsStore::encode({*agent}).contains("model"));
        QVERIFY(draft.makeAgent()->id != agent->id); // a new id each time
    }

    void theStoreKeepsOrderAndRefusesDamagedLists()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        CustomAgentsStore store(&settings);
        QVERIFY(store.agents().isEmpty());
        CustomAgent a{QUuid::createUuid(), "A", "d", "i", CustomAgentRuntime::claude, std::nullopt};
        CustomAgent b{QUuid::createUuid(), "B", "d", "i", CustomAgentRuntime::automatic, QStringLiteral("m")};
        store.save(a);
        store.save(b);
        a.name = QStringLiteral("A2");
        store.save(a); // replaced in place
        QCOMPARE(store.agents(), (QList<CustomAgent>{a, b}));
        CustomAgentsStore reread(&settings);
        QCOMPARE(reread.agents(), (QList<CustomAgent>{a, b}));

        // One element with an unknown runtime: the whole list starts empty and
        // the stored value is left alone until the next write.
        const QByteArray damaged = QByteArrayLiteral(R"([{"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"x",)"
                                                     R"("description":"d","instructions":"i","preferredRuntime":"gpt"}])");
        settings.setValue(QLatin1String(CustomAgentsStore::preferenceKey), damaged);
        CustomAgentsStore broken(&settings);
        QVERIFY(broken.agents().isEmpty());
        QCOMPARE(settings.value(QLatin1String(CustomAgentsStore::preferenceKey)).toByteArray(), damaged);
        broken.remove(QUuid::createUuid());
        QCOMPARE(settings.value(QLatin1String(CustomAgentsStore::preferenceKey)).toByteArray(), QByteArray("[]"));

        QSignalSpy requested(&store, &CustomAgentsStore::creationRequestedChanged);
        store.setCreationRequested(true);
        store.setCreationRequested(true);
        QCOMPARE(requested.size(), 1);
    }
};

QTEST_GUILESS_MAIN(CustomAgentsTest)
#include "tst_CustomAgents.moc"
