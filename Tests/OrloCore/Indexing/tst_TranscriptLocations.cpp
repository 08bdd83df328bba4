/*
 * Checks, mostly from tables of rows, how the indexer maps between paths and session data: project
 * paths to and from folder names, an agent's transcript folder, the configuration root that owns a
 * path, and a session's title, sub-agent description, model and remaining context. Qt Test runs
 * each _data method first and then its partner once per row. Tables write a null QString or -1 for
 * "no result", and the partner turns that into an empty optional before comparing. Tests that need
 * files make them in a temporary folder of their own.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ConfigRootMatcher.h"
#include "OrloCore/Indexing/ModelCatalog.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionTitle.h"
#include "OrloCore/Indexing/SubagentMeta.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Indexing/TranscriptLocation.h"

#include "Support/PlantedFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Only a null QString becomes an empty optional. An empty but non-null string stays a value, so a
// table must write QString() and not "" when it expects no result.
std::optional<QString> opt(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

class TranscriptLocationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encode_data();
    void encode();
    void resolve_data();
    void resolve();
    void transcriptLocation();
    void configRoot_data();
    void configRoot();
    void threadKey();
    void sessionTitle_data();
    void sessionTitle();
    void subagentMeta_data();
    void subagentMeta();
    void subagentMetaThatIsNoFile_data();
    void subagentMetaThatIsNoFile();
    void modelCatalog_data();
    void modelCatalog();
    void contextPercentage_data();
    void contextPercentage();
};

void TranscriptLocationsTest::encode_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("underscore") << "/Users/me/my_app" << "-Users-me-my-app";
    // The last slash is dropped, then the slash and the dot before "config" each become a dash,
    // which gives the double dash.
    QTest::newRow("hidden, trailing slash") << "/Users/me/.config/" << "-Users-me--config";
    // The root is the exception to dropping a trailing slash: dropping it here would leave an
    // empty name.
    QTest::newRow("root") << "/" << "-";
    QTest::newRow("trailing slash dropped") << "/a/b/" << "-a-b";
    QTest::newRow("no trailing slash") << "/a/b" << "-a-b";
    QTest::newRow("other characters kept") << "/a b/ü~x" << "-a b-ü~x";
}

void TranscriptLocationsTest::encode()
{
    QFETCH(QString, path);
    QTEST(ProjectPathResolver::encode(path), "encoded");
}

void TranscriptLocationsTest::resolve_data()
{
    QTest::addColumn<QStringList>("folders"); // below the temporary base
    QTest::addColumn<QString>("name");        // "<base>" stands for the encoded base
    QTest::addColumn<QString>("expected");    // below the base; null: none
    QTest::newRow("plain") << QStringList{"Users/me/app"} << "<base>-Users-me-app" << "/Users/me/app";
    // Encoding loses the difference between me/app and me-app. With both on disk the name fits
    // either, and the folder with the dash in its name must be chosen.
    QTest::newRow("dash in a name wins") << QStringList{"Users/me/app", "Users/me-app"} << "<base>-Users-me-app" << "/Users/me-app";
    QTest::newRow("dashed name only") << QStringList{"Users/me/my-app"} << "<base>-Users-me-my-app" << "/Users/me/my-app";
    // The encoded name says "my-app", which is not on disk. The underscore can only be found again
    // by comparing the folder's real entries with the encoded text.
    QTest::newRow("underscore by listing") << QStringList{"Users/me/my_app"} << "<base>-Users-me-my-app" << "/Users/me/my_app";
    QTest::newRow("hidden folder by listing") << QStringList{"Users/me/.config/tool"} << "<base>-Users-me--config-tool" << "/Users/me/.config/tool";
    // Only the last part of the path is an encoded name; the folders before it do not have to
    // exist.
    QTest::newRow("folder path") << QStringList{"Users/me/app"} << "/c/projects/<base>-Users-me-app" << "/Users/me/app";
    QTest::newRow("missing") << QStringList{"Users/me"} << "<base>-Users-me-gone" << QString();
    // "-" is what encode gives for the root, yet resolving it gives no result instead of "/".
    QTest::newRow("dash only") << QStringList() << "-" << QString();
    QTest::newRow("empty") << QStringList() << "" << QString();
}

void TranscriptLocationsTest::resolve()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The template has a dash of its own, so a row that names the base also makes the resolver get
    // through a dashed folder above the ones made here.
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/orloresolve-XXXXXX"));
    QVERIFY(base.isValid());
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(base.filePath(folder)));
    const QString encodedBase = ProjectPathResolver::encode(base.path());
    // The marker is replaced together with its dash, so "<base>-Users-me-app" becomes the encoded
    // base, a dash and "Users-me-app". The rows "-" and "" hold no marker and reach the resolver
    // as they are. The copy is needed because replace changes the string in place.
    const auto found = ProjectPathResolver::resolve(QString(name).replace(QStringLiteral("<base>-"), encodedBase + u'-'));
    QCOMPARE(found, expected.isNull() ? std::nullopt : std::optional<QString>(base.path() + expected));
}

void TranscriptLocationsTest::transcriptLocation()
{
    const QString cwd = QStringLiteral("/Users/me/my_app");
    // Without a configuration folder the agent's default below the home folder is used. The next
    // check passes one, and then the home folder plays no part in the result.
    QCOMPARE(TranscriptLocation::projectPath(AgentRegistry::claudeCode(), std::nullopt, cwd, QStringLiteral("/home/u")),
             opt(QStringLiteral("/home/u/.claude/projects/-Users-me-my-app")));
    QCOMPARE(TranscriptLocation::projectPath(AgentRegistry::claudeCode(), QStringLiteral("/id/claude-code"), cwd, QStringLiteral("/home/u")),
             opt(QStringLiteral("/id/claude-code/projects/-Users-me-my-app")));
    QCOMPARE(TranscriptLocation::projectPath(AgentRegistry::codex(), std::nullopt, cwd, QStringLiteral("/home/u")),
             opt(QStringLiteral("/home/u/.codex/sessions/-Users-me-my-app")));
    // The registry's descriptor is copied and only its transcript source changed, so the missing
    // path can come from nothing but ptyCapture.
    AgentDescriptor captured = AgentRegistry::codex();
    captured.transcriptSource = TranscriptSource::ptyCapture;
    QCOMPARE(TranscriptLocation::projectPath(captured, std::nullopt, cwd, QStringLiteral("/home/u")), std::optional<QString>());
}

void TranscriptLocationsTest::configRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("expected");
    // Both roots are the same folder once the trailing slash is gone, and the answer comes back
    // without the slash.
    QTest::newRow("normalised") << "/Users/me/.claude/projects/x" << QStringList{"/Users/me/.claude", "/Users/me/.claude/"} << "/Users/me/.claude";
    // "/a" is a prefix of "/ab/c" as text but not as a folder, so a root must be followed by a
    // slash or be the whole path.
    QTest::newRow("prefix needs a slash") << "/ab/c" << QStringList{"/a", "/ab"} << "/ab";
    QTest::newRow("longest wins") << "/h/.claude/id/x/projects/p" << QStringList{"/h/.claude", "/h/.claude/id/x"} << "/h/.claude/id/x";
    QTest::newRow("equal path") << "/h/.codex/" << QStringList{"/h/.codex"} << "/h/.codex";
    QTest::newRow("none") << "/elsewhere" << QStringList{"/h/.claude"} << QString();
}

void TranscriptLocationsTest::configRoot()
{
    QFETCH(QString, path);
    QFETCH(QStringList, roots);
    QFETCH(QString, expected);
    QCOMPARE(ConfigRootMatcher::root(path, roots), opt(expected));
}

void TranscriptLocationsTest::threadKey()
{
    // Everything from "/.claude/worktrees/" on is cut, including the folder inside the worktree,
    // so all worktrees of a repository share one path. A path without that part is returned whole,
    // as the next check shows.
    QCOMPARE(ThreadKey::repoPath(QStringLiteral("/r/.claude/worktrees/feat/src")), QStringLiteral("/r"));
    QCOMPARE(ThreadKey::repoPath(QStringLiteral("/r/src")), QStringLiteral("/r/src"));
}

void TranscriptLocationsTest::sessionTitle_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("title");
    const QString eighty(80, u'a');
    QTest::newRow("first usable") << QStringList{"", "  ", "fix the build"} << "fix the build";
    QTest::newRow("command only") << QStringList{"<command-name>/clear</command-name>"} << QString();
    QTest::newRow("case-insensitive tags") << QStringList{"<COMMAND-NAME>x</command-name> hello"} << "hello";
    // The reminder is removed although it spans two lines. Of the rest, the tab in front is
    // trimmed and the newline with its space shrinks to one space: "do this".
    QTest::newRow("multi-line reminder") << QStringList{"<system-reminder>a\nb</system-reminder>\tdo\n this"} << "do this";
    // The cut keeps 80 characters and adds the ellipsis after them, so a shortened title is 81
    // characters long. Exactly 80 characters stay untouched, as the next row shows.
    QTest::newRow("81 characters") << QStringList{eighty + "b"} << eighty + QChar(0x2026);
    QTest::newRow("80 characters") << QStringList{eighty} << eighty;
    // The first candidate is empty once its tag is removed, so the second is tried. It loses two
    // tags, one of them empty, and "real" is left.
    QTest::newRow("caveat then command") << QStringList{"<local-command-caveat>c</local-command-caveat>",
                                                        "<command-message>m</command-message><command-args></command-args> real"} << "real";
    QTest::newRow("none") << QStringList() << QString();
}

void TranscriptLocationsTest::sessionTitle()
{
    QFETCH(QStringList, candidates);
    QFETCH(QString, title);
    QCOMPARE(SessionTitle::make(candidates), opt(title));
}

void TranscriptLocationsTest::subagentMeta_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("description");
    QTest::newRow("description") << QByteArray(R"({"description":"Find callers","agentType":"x"})") << "Find callers";
    QTest::newRow("number") << QByteArray(R"({"description":5})") << QString();
    QTest::newRow("empty object") << QByteArray("{}") << QString();
    QTest::newRow("not json") << QByteArray("nope") << QString();
    QTest::newRow("missing file") << QByteArray() << QString();
}

void TranscriptLocationsTest::subagentMeta()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, description);
    QTemporaryDir dir;
    if (!content.isEmpty()) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the description is read below.
        QFile file(dir.filePath(QStringLiteral("agent-1.meta.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(SubagentMeta::description(dir.path(), QStringLiteral("agent-1")), opt(description));
}

// A meta file that is a FIFO or a link to /dev/zero gives no description, at
// once: the FIFO held the reading thread for good, the device grew memory
// without end.
void TranscriptLocationsTest::subagentMetaThatIsNoFile_data()
{
    test::addPlantedKinds();
}

void TranscriptLocationsTest::subagentMetaThatIsNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("agent-1.meta.json"));
    QVERIFY(test::plant(kind, path));
    // The result has two layers: the outer optional is empty when the reader did not end, the
    // inner one when it ended without a description. The two checks below take them in that order,
    // since the inner one can only be looked at when the outer one is filled.
    const auto description = test::resultIfItEnds(
        path, [project = dir.path()] { return SubagentMeta::description(project, QStringLiteral("agent-1")); });
    QVERIFY2(description, "the meta file's reader waited on the FIFO or read the device without end");
    QCOMPARE(*description, std::nullopt);
}

void TranscriptLocationsTest::modelCatalog_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<qint64>("window");
    QTest::newRow("dated sonnet 4.5") << "claude-sonnet-4-5-20250929" << "sonnet-4.5" << qint64(200000);
    QTest::newRow("opus 5") << "claude-opus-5" << "opus-5" << qint64(1000000);
    // "claude-opus-4" also matches this text, so the more exact entry has to win over the shorter
    // one. The next row has no entry of its own for 4.7 and does fall back to opus-4.
    QTest::newRow("dated opus 4.5 not opus 4") << "claude-opus-4-5-20251101" << "opus-4.5" << qint64(200000);
    QTest::newRow("later version falls back") << "claude-opus-4-7" << "opus-4" << qint64(200000);
    // Here the version stands before the family, but the short name has the same order as for the
    // newer names.
    QTest::newRow("old naming") << "claude-3-5-haiku-20241022" << "haiku-3.5" << qint64(200000);
    QTest::newRow("unknown") << "gpt-5" << QString() << qint64(0);
    QTest::newRow("empty") << "" << QString() << qint64(0);
    QTest::newRow("case-sensitive") << "Claude-opus-5" << QString() << qint64(0);
}

void TranscriptLocationsTest::modelCatalog()
{
    QFETCH(QString, model);
    QFETCH(QString, shortName);
    QFETCH(qint64, window);
    QCOMPARE(ModelCatalog::info(model), shortName.isNull() ? std::nullopt : std::optional<ModelInfo>(ModelInfo{shortName, window}));
}

void TranscriptLocationsTest::contextPercentage_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("window");
    QTest::addColumn<int>("remaining"); // -1: none
    QTest::newRow("quarter used") << qint64(50000) << qint64(200000) << 75;
    QTest::newRow("over the window") << qint64(250000) << qint64(200000) << 0;
    QTest::newRow("no window") << qint64(1) << qint64(0) << -1;
    QTest::newRow("negative window") << qint64(1) << qint64(-5) << -1;
    QTest::newRow("rounds") << qint64(1) << qint64(3) << 67;
    // 1 of 200 leaves 99.5 percent, which rounds up to 100, so a session that has used a little
    // can still show all of its window.
    QTest::newRow("half rounds away from zero") << qint64(1) << qint64(200) << 100;
    QTest::newRow("exact half") << qint64(5) << qint64(1000) << 100;
}

void TranscriptLocationsTest::contextPercentage()
{
    QFETCH(qint64, used);
    QFETCH(qint64, window);
    QFETCH(int, remaining);
    // Spread over the four counts: the total is what counts.
    const TokenUsage usage{used / 4, used / 4, used / 4, used - 3 * (used / 4)};
    // The usage above always adds up to the row's number: 5 is split into 1, 1, 1 and 2. A window
    // of zero or less must give no percentage, which also keeps the division from ever seeing a
    // zero.
    QCOMPARE(ContextPercentage::remaining(usage, window), remaining < 0 ? std::nullopt : std::optional<int>(remaining));
}

QTEST_GUILESS_MAIN(TranscriptLocationsTest)
#include "tst_TranscriptLocations.moc"
