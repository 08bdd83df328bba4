/*
 * Checks how custom agents are named, validated and stored. A draft is checked and trimmed into an
 * agent, the agent's name gives its slug, and a store built over a QSettings object saves and
 * reloads the list. The storage tests each use an ini file in a temporary directory, so they share
 * no state. Damaged values are planted in the settings before a store is built; the tests then
 * look both at what the store returns and at which keys remain in the settings.
 */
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
        // The colon and the space after it fold into one hyphen, and the spaces at the ends leave
        // none.
        QTest::newRow("punctuation and spaces") << " Release Notes: Writer 2 " << "release-notes-writer-2";
        QTest::newRow("accents stay") << "Ünïcode Bot" << "ünïcode-bot";
        QTest::newRow("case and separators fold") << "Re-viewer!" << "re-viewer";
        QTest::newRow("long names are cut") << QString(100, QLatin1Char('a')) << QString(64, QLatin1Char('a'));
        // The slug before the cut is 63 letters, a hyphen and "b", 65 characters in all. Cutting
        // at 64 leaves the hyphen last, so end separators are not trimmed again after the cut.
        QTest::newRow("a separator can end the cut") << QString(63, QLatin1Char('a')) + " b" << QString(63, QLatin1Char('a')) + "-";
        // With no usable character in the name, the slug is a fixed prefix plus the agent's id in
        // lower case without braces, which is why slugs() sets a known id.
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
        // Name and description are both missing here, and the name is reported first.
        QCOMPARE(draft.validationMessage(), std::optional<QString>(QStringLiteral("Give this agent a name.")));
        draft.name = QStringLiteral(" Reviewer ");
        QCOMPARE(draft.validationMessage(), std::optional<QString>(QStringLiteral("Describe when to use this agent.")));
        draft.description = QStringLiteral("reviews");
        draft.instructions = QStringLiteral("\n be strict \n");
        // A model of blanks only counts as no model, as the check on agent->model below shows.
        draft.model = QStringLiteral("   ");
        const std::optional<CustomAgent> agent = draft.makeAgent();
        // QVERIFY leaves the function on failure, so the dereferences below are reached only with
        // a value.
        QVERIFY(agent);
        QCOMPARE(agent->name, QStringLiteral("Reviewer"));
        QCOMPARE(agent->instructions, QStringLiteral("be strict"));
        QVERIFY(!agent->model);
        // An absent model is left out of the stored text, not written as null. The search covers
        // the whole text, so no other field of this draft may contain the word "model".
        QVERIFY(!CustomAgentsStore::encode({*agent}).contains("model"));
        QVERIFY(draft.makeAgent()->id != agent->id); // a new id each time
    }

    void theStoreKeepsOrderAndRefusesDamagedLists()
    {
        // Declared before the settings so that it is destroyed after them: QSettings writes
        // pending changes in its destructor and still needs the directory then.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        CustomAgentsStore store(&settings);
        QVERIFY(store.agents().isEmpty());
        // One agent without a model and one with, so both forms go through saving and reading.
        CustomAgent a{QUuid::createUuid(), "A", "d", "i", CustomAgentRuntime::claude, std::nullopt};
        CustomAgent b{QUuid::createUuid(), "B", "d", "i", CustomAgentRuntime::automatic, QStringLiteral("m")};
        store.save(a);
        store.save(b);
        // The id is unchanged, and the id decides what save() replaces. Had the agent been
        // appended again, the order would be b, a or the list would hold three.
        a.name = QStringLiteral("A2");
        store.save(a); // replaced in place
        QCOMPARE(store.agents(), (QList<CustomAgent>{a, b}));
        CustomAgentsStore reread(&settings);
        QCOMPARE(reread.agents(), (QList<CustomAgent>{a, b}));

        QSignalSpy requested(&store, &CustomAgentsStore::creationRequestedChanged);
        store.setCreationRequested(true);
        // Setting the value it already has emits nothing, so two calls give one signal.
        store.setCreationRequested(true);
        QCOMPARE(requested.size(), 1);
    }

    // A stored element that does not decode loses none of the others: they
    // load, the stored value is kept whole under a ".corrupt-" key, and the
    // good ones are written back.
    void aDamagedElementKeepsTheOthers_data()
    {
        QTest::addColumn<QByteArray>("bad");
        // Each object row has a single fault and is otherwise complete, so a row that fails points
        // at the one check that is missing.
        QTest::newRow("unknown runtime")
            << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000009","name":"x","description":"d","instructions":"i","preferredRuntime":"gpt"})");
        QTest::newRow("no description")
            << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000009","name":"x","instructions":"i","preferredRuntime":"codex"})");
        QTest::newRow("bad id")
            << QByteArray(R"({"id":"nope","name":"x","description":"d","instructions":"i","preferredRuntime":"codex"})");
        // The model may be absent, but a present one of the wrong type makes the element bad; it
        // is not read as "no model".
        QTest::newRow("model of the wrong type")
            << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000009","name":"x","description":"d","instructions":"i","preferredRuntime":"codex","model":7})");
        QTest::newRow("not an object") << QByteArray("42");
    }

    void aDamagedElementKeepsTheOthers()
    {
        QFETCH(QByteArray, bad);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        const CustomAgent a{QUuid::createUuid(), "A", "d", "i", CustomAgentRuntime::claude, std::nullopt};
        const CustomAgent b{QUuid::createUuid(), "B", "d", "i", CustomAgentRuntime::openAICodex, QStringLiteral("m")};
        QByteArray stored = CustomAgentsStore::encode({a, b});
        // The offset skips "}," and lands on the second agent's brace, so the array becomes a,
        // bad, b. With the bad element in the middle, a reader that stopped at the first fault
        // would lose b.
        stored.insert(stored.indexOf("},{") + 2, bad + ",");
        settings.setValue(QLatin1String(CustomAgentsStore::preferenceKey), stored);

        CustomAgentsStore store(&settings);
        QCOMPARE(store.agents(), (QList<CustomAgent>{a, b}));
        QStringList aside;
        // The rest of the key after the prefix is not fixed here, so the key is found by its
        // prefix.
        for (const QString& key : settings.allKeys())
            if (key.startsWith(QStringLiteral("customAgents.v1.corrupt-")))
                aside.append(key);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(settings.value(aside.first()).toByteArray(), stored);
        // Written back without the bad element: the next start is quiet.
        QCOMPARE(settings.value(QLatin1String(CustomAgentsStore::preferenceKey)).toByteArray(),
                 CustomAgentsStore::encode({a, b}));
        CustomAgentsStore again(&settings);
        QCOMPARE(again.agents(), (QList<CustomAgent>{a, b}));
        // One key for the list and one for the value set aside: the second store added no further
        // copy.
        QCOMPARE(settings.allKeys().size(), 2);
    }

    void aValueThatIsNoListIsKeptAside()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        // This does not parse as JSON at all, so there are no elements to rescue and the list
        // comes back empty.
        settings.setValue(QLatin1String(CustomAgentsStore::preferenceKey), QByteArray("{not json"));
        CustomAgentsStore store(&settings);
        QVERIFY(store.agents().isEmpty());
        bool kept = false;
        for (const QString& key : settings.allKeys())
            kept |= key.startsWith(QStringLiteral("customAgents.v1.corrupt-"))
                    && settings.value(key).toByteArray() == QByteArray("{not json");
        QVERIFY(kept);
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(CustomAgentsTest)
#include "tst_CustomAgents.moc"
