/*
 * Checks what AgentRegistry::reader builds for two agents when it is handed a directory. The
 * result comes back as a TranscriptReader pointer, so both tests cast it to the concrete reader
 * they expect, and a wrong type shows up as a null cast. For Codex the stored directory is then
 * read back, while for Claude Code the type and canRead are checked for an empty, an absolute and
 * a relative directory.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/TranscriptReader.h"

#include <QTest>

using namespace orlo;

class AgentTranscriptReadersTest : public QObject {
    Q_OBJECT

private slots:
    void codexReaderDropsOneTrailingSlash_data()
    {
        QTest::addColumn<QString>("configDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one slash") << "/home/ann/.codex/" << "/home/ann/.codex";
        // One slash goes and not the whole run, so "//" at the end leaves "/".
        QTest::newRow("two slashes") << "/home/ann/.codex//" << "/home/ann/.codex/";
        QTest::newRow("no slash") << "/home/ann/.codex" << "/home/ann/.codex";
        QTest::newRow("root") << "/" << "";
    }
    void codexReaderDropsOneTrailingSlash()
    {
        QFETCH(QString, configDir);
        QFETCH(QString, expected);
        const std::shared_ptr<TranscriptReader> reader = AgentRegistry::reader(AgentID::codex, configDir);
        const auto* codex = dynamic_cast<const CodexTranscriptReader*>(reader.get());
        // Leaves the function on a null cast, before configDir is read through the pointer.
        QVERIFY(codex);
        QCOMPARE(codex->configDir(), expected);
    }

    void claudeReaderIgnoresTheDirectory()
    {
        for (const QString& dir : {QString(), QStringLiteral("/home/ann/.claude"), QStringLiteral("relative//")}) {
            const std::shared_ptr<TranscriptReader> reader = AgentRegistry::reader(AgentID::claudeCode, dir);
            QVERIFY(dynamic_cast<const ClaudeTranscriptReader*>(reader.get()));
            QVERIFY(reader->canRead(QStringLiteral("/x/projects/-home-ann/0b9e7c2e-3f0a-4c55-9d8e-2a7c1f9b6d31.jsonl")));
        }
    }
};

QTEST_GUILESS_MAIN(AgentTranscriptReadersTest)
#include "tst_AgentTranscriptReaders.moc"
