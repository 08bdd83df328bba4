/*
 * Exercises reading and writing the workspace's JSON file, from bytes in memory up to whole loads
 * and saves in temporary folders. Small builders make minimal valid documents and change one key
 * at a time, so a refused row can be blamed on that key, while one richly filled workspace feeds
 * the round trips. Decoding gives either a workspace or an error; loading gives a workspace
 * together with an optional notice and a read-only flag, from which the banner text follows. Tests
 * that expect a certain backup name pass a fixed clock, and the two that put a pipe or a device
 * under the name run the call on a second thread with a time limit.
 */
#include "OrloShell/Workspace/WorkspaceStore.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using orlo::test::writeFile;
using orlo::test::readFile;

using namespace orlo;

namespace {

// Can be called on either outcome: a decoded workspace gives an empty string, so the failure
// messages below need no check of their own.
QString reasonOf(const std::variant<Workspace, WorkspaceStoreError>& decoded)
{
    const auto* error = std::get_if<WorkspaceStoreError>(&decoded);
    return error ? error->reason : QString();
}

// Leaves out agentId, backendId and modelLocation, so decoding has to fall back to their defaults.
// The title cannot be left out as well: without it the whole document is refused.
QJsonObject minimalPanel()
{
    return QJsonObject{{"id", "A"}, {"kind", "agent"}, {"title", "t"}, {"cwd", "/c"}};
}

// Has no envVars, projects or launchOverrides, which read as empty when the key is absent. Absent
// is not the same as null here: a null launchOverrides is refused.
QJsonObject minimalSpace()
{
    return QJsonObject{{"id", "S"}, {"name", "Space"}, {"icon", "folder"}};
}

// The default version 2 is the one save writes; 1 and below still decode, while 3 already counts
// as newer.
QByteArray documentWith(const QJsonObject& space, qint64 version = 2)
{
    return QJsonDocument(QJsonObject{{"schemaVersion", version}, {"spaces", QJsonArray{space}}}).toJson();
}

// Puts the panel into one project of one space, so a decoded panel is found at index 0 of each
// list.
QByteArray documentWithPanel(const QJsonObject& panel, qint64 version = 2)
{
    QJsonObject project{{"id", "P"}, {"name", "Project"}, {"path", "/c"}, {"panels", QJsonArray{panel}}};
    QJsonObject space = minimalSpace();
    space.insert("projects", QJsonArray{project});
    return documentWith(space, version);
}

// Works on a copy, so the caller's panel or space stays unchanged for the next row. An Undefined
// value removes the key, which keeps a missing key apart from one that is null. Calls can be
// nested to change several keys.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Fills the optional fields widely, so a field that encode or decode forgets shows up as a
// difference after a round trip. Awkward values are included on purpose of the comparison: quotes
// and a non-ASCII sign in a title, an environment variable with empty text, and a space with
// nothing but its required fields.
Workspace fullWorkspace()
{
    Panel agent{.id = "A1", .kind = PanelKind::agent, .title = "codex", .cwd = "/home/u/code/app"};
    agent.sessionId = "s-1";
    agent.configDir = "/home/u/.codex";
    agent.worktreeBranch = "feature/x";
    agent.agentId = AgentID::codex;
    agent.backendId = BackendID::ollama("10.0.0.2:11434");
    agent.customTitle = "Mine";
    agent.agentTitle = "Refactor";
    agent.launchOverride = "caveman codex";
    agent.modelId = "qwen3:8b";
    agent.modelLocation = OllamaModelLocation::cloud;
    // Neither this panel nor this session is in the workspace. The round trip expects such
    // references back as they are, so loading must not clear them.
    agent.parentPanelId = "A0";
    agent.parentSessionId = "s-0";
    Panel browser{.id = "B1", .kind = PanelKind::browser, .title = "Docs", .cwd = "/home/u/code/app"};
    browser.url = "https://example.com/docs?q=a/b";
    Panel shell{.id = "T1", .kind = PanelKind::shell, .title = "zsh \"quoted\" ✓", .cwd = "/"};
    shell.backendId = BackendID::openAI();

    Project project{.id = "P1", .name = "App", .path = "/home/u/code/app", .panels = {agent, browser, shell}};
    project.activePanelId = "A1";
    // The first time has 123 milliseconds, which must survive being stored as seconds. The second
    // is the start of 1970, which lies before the file's reference date of 2001 and so is stored
    // as a negative number.
    project.recentlyClosedPages = {
        {"https://example.com/old", QString("Old"), QDateTime::fromMSecsSinceEpoch(1765700000123, Qt::UTC)},
        {"about:blank", std::nullopt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
    };
    project.favoritePages = {{"https://example.com/docs", QString("Docs")}, {"http://localhost:3000", std::nullopt}};
    Project workstream{.id = "W1", .name = "Auth work", .path = "/home/u/code/app"};
    workstream.parentProjectId = "P1";

    Space space{.id = "S1", .name = "Main", .icon = "folder"};
    space.envVars = {{"FOO", "bar"}, {"EMPTY", ""}};
    space.rootPath = "/home/u/code";
    space.projects = {project, workstream};
    space.identityId = "I1";
    space.accent = "teal";
    space.launchOverrides = {{AgentID::codex, "caveman codex"}, {AgentID::claudeCode, "happy"}};
    space.lastSelectedProjectId = "P1";
    Space bare{.id = "S2", .name = "Bare", .icon = "star"};

    Workspace workspace;
    workspace.spaces = {space, bare};
    workspace.activeSpaceId = "S1";
    workspace.identities = {{"I1", "Work", QString("/home/u/.orlo/identities/work/claude-code")}, {"I2", "Side", std::nullopt}};
    return workspace;
}

} // namespace

// QTest passes the values of a data row through QVariant, so a type used as a column has to be
// known to the meta-type system.
Q_DECLARE_METATYPE(WorkspaceStoreError::Kind)

class WorkspaceStoreTest : public QObject {
    Q_OBJECT

private slots:
    void saveAndLoadRoundTrip();
    void encodedForm();
    void decodesHandWrittenFile();
    void decodeRules_data();
    void decodeRules();
    void panelFieldDefaults();
    void launchOverridePairs();
    void loadMissingOrFolder();
    void unreadableFileIsNamedAndKept_data();
    void unreadableFileIsNamedAndKept();
    void loadMovesUnreadableFileAside_data();
    void loadMovesUnreadableFileAside();
    void secondUnreadableFileInTheSameSecondKeepsBoth();
    void unknownPanelKindLeavesOutThatPanelOnly();
    void newerSchemaOpensReadOnlyAndIsNeverOverwritten();
    void unmovableUnreadableFileOpensReadOnly();
    void unopenablePathOpensReadOnly();
    void unreadableByPermissionOpensReadOnly();
    void olderSchemaIsWrittenBackAsCurrent();
    void saveCreatesMissingFolders();
    void saveNeverReadsAPipeOrADevice_data();
    void saveNeverReadsAPipeOrADevice();
    void bannerTexts_data();
    void bannerTexts();
};

void WorkspaceStoreTest::saveAndLoadRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    const Workspace workspace = fullWorkspace();
    QVERIFY(WorkspaceStore::save(workspace, path));
    const WorkspaceLoad load = WorkspaceStore::load(path);
    // Checked before the workspace itself: a load that gave up returns an empty workspace with a
    // notice or the read-only flag, and failing here tells that apart from a lost field.
    QCOMPARE(load.notice, std::nullopt);
    QVERIFY(!load.isReadOnly);
    QCOMPARE(load.workspace, workspace);
}

void WorkspaceStoreTest::encodedForm()
{
    Workspace workspace = fullWorkspace();
    workspace.schemaVersion = 7; // encode writes the value unchanged
    const QByteArray data = WorkspaceStore::encode(workspace);
    // Slashes are written as \/, which JSON reads as a plain slash. Parsing would hide the
    // difference, so the raw bytes are searched, and the next check looks for strings that begin
    // with a bare slash.
    QVERIFY(data.contains("\"rootPath\": \"\\/home\\/u\\/code\""));
    QVERIFY(!data.contains("\"/"));
    QVERIFY(data.contains("\"schemaVersion\": 7"));
    QVERIFY(data.count('\n') > 20); // pretty-printed

    // QJsonObject gives its keys in sorted order, so the expected lists are alphabetical whatever
    // the order in the bytes.
    const QJsonObject top = QJsonDocument::fromJson(data).object();
    QCOMPARE(top.keys(), (QStringList{"activeSpaceId", "identities", "schemaVersion", "spaces"}));
    const QJsonObject bare = top["spaces"].toArray().at(1).toObject();
    // Absent optionals are left out; the maps and lists are always written.
    QCOMPARE(bare.keys(), (QStringList{"envVars", "icon", "id", "launchOverrides", "name", "projects"}));
    // The two maps have different shapes in the file even when empty: launchOverrides is an array
    // and envVars an object. Decoding refuses an object for launchOverrides.
    QCOMPARE(bare["launchOverrides"].toArray(), QJsonArray());
    QCOMPARE(bare["envVars"].toObject(), QJsonObject());

    const QJsonObject space = top["spaces"].toArray().at(0).toObject();
    const QJsonArray overrides = space["launchOverrides"].toArray();
    // The map is written as one flat array in which agent and command take turns, so two entries
    // make four elements. The order of the pairs is not relied on, hence the joining and sorting
    // below.
    QCOMPARE(overrides.size(), 4);
    QStringList pairs;
    for (int i = 0; i < overrides.size(); i += 2)
        pairs << overrides.at(i).toString() + "=" + overrides.at(i + 1).toString();
    pairs.sort();
    QCOMPARE(pairs, (QStringList{"claude-code=happy", "codex=caveman codex"}));

    const QJsonObject project = space["projects"].toArray().at(0).toObject();
    const QJsonObject closed = project["recentlyClosedPages"].toArray().at(0).toObject();
    // Times are stored as seconds since the start of 2001 in UTC. That lies 978307200 seconds
    // after the start of 1970, so 1765700000.123 becomes 787392800.123.
    QCOMPARE(closed["closedAt"].toDouble(), 1765700000.123 - 978307200.0);
    const QJsonObject shell = project["panels"].toArray().at(2).toObject();
    // agentId is written although the shell panel never set it: the default goes into the file,
    // while optionals without a value are left out.
    QCOMPARE(shell.keys(), (QStringList{"agentId", "backendId", "cwd", "id", "kind", "title"}));
    QCOMPARE(shell["agentId"].toString(), QString("claude-code"));
    QCOMPARE(shell["backendId"].toString(), QString("openai"));
    const QJsonObject agent = project["panels"].toArray().at(0).toObject();
    QCOMPARE(agent["backendId"].toString(), QString("ollama:10.0.0.2:11434"));
    QCOMPARE(agent["modelLocation"].toString(), QString("cloud"));
}

void WorkspaceStoreTest::decodesHandWrittenFile()
{
    // A file that encode did not write checks decode by itself; a round trip alone would also pass
    // if both sides shared the same mistake.
    const QByteArray data = readFile(test::dataPath("Workspace/workspace-full.json"));
    QVERIFY(!data.isEmpty());
    auto decoded = WorkspaceStore::decode(data);
    auto* workspace = std::get_if<Workspace>(&decoded);
    QVERIFY2(workspace, qPrintable(reasonOf(decoded)));
    QCOMPARE(workspace->identities.at(0).configDir, QString("/home/u/.orlo/identities/work/claude-code"));
    const Space& space = workspace->spaces.at(0);
    QCOMPARE(space.envVars.value("EMPTY"), QString(""));
    QCOMPARE(space.launchOverrides.value(AgentID::codex), QString("caveman codex"));
    QCOMPARE(space.launchOverrides.value(AgentID::claudeCode), QString("happy"));
    const Project& project = space.projects.at(0);
    // The reverse of the sum in encodedForm: 786000000.25 seconds after the start of 2001 are
    // 1764307200.25 after 1970, or 1764307200250 milliseconds, so the quarter of a second is kept.
    QCOMPARE(project.recentlyClosedPages.at(0).closedAt,
             QDateTime::fromMSecsSinceEpoch(qint64((786000000.25 + 978307200.0) * 1000), Qt::UTC));
    QCOMPARE(project.recentlyClosedPages.at(1).title, std::nullopt);
    QCOMPARE(project.favoritePages.size(), 2);
    const Panel& agent = project.panels.at(0);
    QCOMPARE(agent.agentId, AgentID::codex);
    QCOMPARE(agent.backendId, BackendID::ollama("10.0.0.2:11434"));
    QCOMPARE(agent.modelLocation, OllamaModelLocation::local);
    QCOMPARE(agent.worktreeBranch, QString("feature/x"));
    QVERIFY(space.projects.at(1).isWorkstream());
    const Space& bare = workspace->spaces.at(1);
    QVERIFY(bare.envVars.isEmpty() && bare.projects.isEmpty() && bare.launchOverrides.isEmpty());

    // Decoding what encoding wrote gives the same value.
    auto again = WorkspaceStore::decode(WorkspaceStore::encode(*workspace));
    QCOMPARE(std::get<Workspace>(again), *workspace);
}

void WorkspaceStoreTest::decodeRules_data()
{
    // For a row that decodes, version is the schema version expected back and errorKind is a
    // filler the test never looks at. For an undecodable row the version is the filler, and only a
    // reason that is not empty is asked for.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<WorkspaceStoreError::Kind>("errorKind");
    QTest::addColumn<qint64>("version");

    const auto undecodable = WorkspaceStoreError::Kind::undecodable;
    const auto newer = WorkspaceStoreError::Kind::unsupportedSchemaVersion;
    const QJsonObject panel = minimalPanel();
    const QJsonObject space = minimalSpace();

    QTest::newRow("minimal") << documentWith(space) << true << undecodable << qint64(2);
    // Lower versions are accepted, even 0 and -4, and decoding hands the number back unchanged.
    // Raising it to the current version is left to save.
    QTest::newRow("version 1") << documentWith(space, 1) << true << undecodable << qint64(1);
    QTest::newRow("version 0") << documentWith(space, 0) << true << undecodable << qint64(0);
    QTest::newRow("negative version") << documentWith(space, -4) << true << undecodable << qint64(-4);
    QTest::newRow("empty file") << QByteArray() << false << undecodable << qint64(0);
    QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 2, ") << false << undecodable << qint64(0);
    QTest::newRow("top level array") << QByteArray("[]") << false << undecodable << qint64(0);
    QTest::newRow("no spaces") << QByteArray("{\"schemaVersion\": 2}") << false << undecodable << qint64(0);
    QTest::newRow("no version") << QByteArray("{\"spaces\": []}") << false << undecodable << qint64(0);
    // Only a whole JSON number counts as a version. The text "3" must not be converted, or this
    // file would be reported as newer when it is in fact malformed.
    QTest::newRow("version as text") << QByteArray("{\"schemaVersion\": \"3\", \"spaces\": []}") << false << undecodable << qint64(0);
    QTest::newRow("fractional version") << QByteArray("{\"schemaVersion\": 2.5, \"spaces\": []}") << false << undecodable << qint64(0);
    QTest::newRow("version 3") << documentWith(space, 3) << false << newer << qint64(3);
    // The version is read before anything else: a newer file is never judged
    // by this version's rules, even when it holds a panel kind unknown here.
    QTest::newRow("version 3 with a new panel kind")
        << documentWithPanel(with(panel, "kind", "canvas"), 3) << false << newer << qint64(3);
    QTest::newRow("version 3 with spaces of another shape")
        << QByteArray("{\"schemaVersion\": 3, \"spaces\": {\"S\": 1}}") << false << newer << qint64(3);
    // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold and would round
    // to a number ending in 2. The last digit is expected intact, so the version has to be read as
    // a 64-bit integer.
    QTest::newRow("huge version")
        << QByteArray("{\"schemaVersion\": 9007199254740993, \"spaces\": []}") << false << newer << qint64(9007199254740993);
    // A kind that is text but unknown costs only its own panel. A null kind is a malformed
    // document, so the next row loses everything.
    QTest::newRow("unknown panel kind: the panel is left out") << documentWithPanel(with(panel, "kind", "terminal")) << true << undecodable << qint64(2);
    QTest::newRow("panel kind null") << documentWithPanel(with(panel, "kind", QJsonValue::Null)) << false << undecodable << qint64(0);
    QTest::newRow("panel without title") << documentWithPanel(with(panel, "title", QJsonValue::Undefined)) << false << undecodable << qint64(0);
    // For an optional key null means the same as absent, but a value of the wrong type refuses the
    // document and is not quietly dropped.
    QTest::newRow("optional key of wrong type") << documentWithPanel(with(panel, "sessionId", 5)) << false << undecodable << qint64(0);
    QTest::newRow("optional key null") << documentWithPanel(with(panel, "sessionId", QJsonValue::Null)) << true << undecodable << qint64(2);
    // A number is refused here, while an unknown agent name as text falls back to the default, as
    // panelFieldDefaults shows.
    QTest::newRow("agentId of wrong type") << documentWithPanel(with(panel, "agentId", 1)) << false << undecodable << qint64(0);
    QTest::newRow("space without icon") << documentWith(with(space, "icon", QJsonValue::Undefined)) << false << undecodable << qint64(0);
    QTest::newRow("envVars with a number") << documentWith(with(space, "envVars", QJsonObject{{"A", 1}})) << false << undecodable << qint64(0);
    // This key may be absent but, unlike sessionId, not null. It is read as an array of agent and
    // command in turn, so even an empty object is refused, and so are an odd count and a command
    // that is not text.
    QTest::newRow("launchOverrides null") << documentWith(with(space, "launchOverrides", QJsonValue::Null)) << false << undecodable << qint64(0);
    QTest::newRow("launchOverrides empty object") << documentWith(with(space, "launchOverrides", QJsonObject())) << false << undecodable << qint64(0);
    QTest::newRow("launchOverrides odd") << documentWith(with(space, "launchOverrides", QJsonArray{"codex"})) << false << undecodable << qint64(0);
    QTest::newRow("launchOverrides number")
        << documentWith(with(space, "launchOverrides", QJsonArray{"codex", 3})) << false << undecodable << qint64(0);
    // Keys this version does not know do not stop decoding, but only the version is compared
    // afterwards, so the row makes no promise that they are kept.
    QTest::newRow("unknown keys ignored")
        << documentWith(with(space, "futureKey", QJsonObject{{"x", 1}})) << true << undecodable << qint64(2);
    QTest::newRow("identity without name")
        << QByteArray("{\"schemaVersion\": 2, \"spaces\": [], \"identities\": [{\"id\": \"I\"}]}") << false << undecodable << qint64(0);
    QTest::newRow("closed page without time")
        << QByteArray("{\"schemaVersion\":2,\"spaces\":[{\"id\":\"S\",\"name\":\"n\",\"icon\":\"i\",\"projects\":[{\"id\":\"P\","
                      "\"name\":\"n\",\"path\":\"\\/p\",\"panels\":[],\"recentlyClosedPages\":[{\"url\":\"u\"}]}]}]}")
        << false << undecodable << qint64(0);
    // 1e300 seconds do not fit into the 64-bit milliseconds of a QDateTime, and converting a
    // double outside the range of the integer type is undefined in C++, so such a time is refused.
    QTest::newRow("closed page time out of range")
        << QByteArray("{\"schemaVersion\":2,\"spaces\":[{\"id\":\"S\",\"name\":\"n\",\"icon\":\"i\",\"projects\":[{\"id\":\"P\","
                      "\"name\":\"n\",\"path\":\"\\/p\",\"panels\":[],\"recentlyClosedPages\":[{\"url\":\"u\",\"closedAt\":1e300}]}]}]}")
        << false << undecodable << qint64(0);
    // A project has to name its panels, even if the list is empty, whereas a space may leave out
    // its projects.
    QTest::newRow("project without panels")
        << QByteArray("{\"schemaVersion\":2,\"spaces\":[{\"id\":\"S\",\"name\":\"n\",\"icon\":\"i\",\"projects\":[{\"id\":\"P\","
                      "\"name\":\"n\",\"path\":\"\\/p\"}]}]}")
        << false << undecodable << qint64(0);
}

void WorkspaceStoreTest::decodeRules()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, decodes);
    QFETCH(WorkspaceStoreError::Kind, errorKind);
    QFETCH(qint64, version);

    auto decoded = WorkspaceStore::decode(data);
    if (decodes) {
        auto* workspace = std::get_if<Workspace>(&decoded);
        QVERIFY2(workspace, qPrintable(reasonOf(decoded)));
        QCOMPARE(workspace->schemaVersion, version);
        return;
    }
    auto* error = std::get_if<WorkspaceStoreError>(&decoded);
    QVERIFY(error);
    QCOMPARE(error->kind, errorKind);
    // A newer file is told from a broken one by the error's kind. It has to carry the version
    // number, which the banner shows, while a broken file has to carry a reason.
    if (errorKind == WorkspaceStoreError::Kind::unsupportedSchemaVersion)
        QCOMPARE(error->version, version);
    else
        QVERIFY(!error->reason.isEmpty());
}

void WorkspaceStoreTest::panelFieldDefaults()
{
    struct Case {
        QJsonObject panel;
        AgentID agent;
        BackendID backend;
        std::optional<OllamaModelLocation> location;
    };
    const QJsonObject panel = minimalPanel();
    const QList<Case> cases{
        {panel, AgentID::claudeCode, BackendID::anthropic(), std::nullopt},
        {with(with(panel, "agentId", "gemini"), "backendId", "mistral"), AgentID::claudeCode, BackendID::anthropic(), std::nullopt},
        {with(with(panel, "agentId", "Codex"), "backendId", "ollama:"), AgentID::claudeCode, BackendID::ollama("127.0.0.1:11434"), std::nullopt},
        {with(with(panel, "agentId", "codex"), "modelLocation", "remote"), AgentID::codex, BackendID::anthropic(), std::nullopt},
        {with(panel, "modelLocation", "cloud"), AgentID::claudeCode, BackendID::anthropic(), OllamaModelLocation::cloud},
    };
    for (const Case& c : cases) {
        auto decoded = WorkspaceStore::decode(documentWithPanel(c.panel));
        auto* workspace = std::get_if<Workspace>(&decoded);
        QVERIFY(workspace);
        const Panel& read = workspace->spaces.at(0).projects.at(0).panels.at(0);
        QCOMPARE(read.agentId, c.agent);
        QCOMPARE(read.backendId, c.backend);
        QCOMPARE(read.modelLocation, c.location);
    }
}

void WorkspaceStoreTest::launchOverridePairs()
{
    // An unsupported agent's pair is skipped; a repeated agent keeps its later command.
    const QJsonArray pairs{"codex", "first", "gemini", "gemini run", "codex", "second"};
    // Skipping has to go by whole pairs. If only the name gemini were dropped, its command would
    // be read as the next agent and the pairs after it would shift by one.
    auto decoded = WorkspaceStore::decode(documentWith(with(minimalSpace(), "launchOverrides", pairs)));
    auto* workspace = std::get_if<Workspace>(&decoded);
    QVERIFY(workspace);
    QCOMPARE(workspace->spaces.at(0).launchOverrides, (QMap<AgentID, QString>{{AgentID::codex, "second"}}));
}

void WorkspaceStoreTest::loadMissingOrFolder()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("workspace.json");
    WorkspaceLoad load = WorkspaceStore::load(missing);
    // A missing file is a normal first start: an empty workspace, no notice and not read-only, so
    // the first save is free to create it.
    QCOMPARE(load, (WorkspaceLoad{Workspace::empty(), std::nullopt, false}));
    QVERIFY(!QFile::exists(missing)); // nothing is created until the first save

    // A missing folder on the way to the file gives the same result, since save creates the
    // folders itself.
    QCOMPARE(WorkspaceStore::load(dir.filePath("no/such/folder/workspace.json")), load);

    // A folder under the name is no missing file: it is unreadable (below).
    QVERIFY(QDir(dir.path()).mkdir("folder.json"));
    const WorkspaceLoad folder = WorkspaceStore::load(dir.filePath("folder.json"));
    QVERIFY(folder.isReadOnly && folder.notice && folder.notice->kind == WorkspaceLoadNotice::Kind::unreadable);
}

// Something under the name that cannot be read (a FIFO, a link to a device, a
// folder, a file over the cap, a loop of links): no first-start workspace that
// a save would write over it, but a read-only run whose notice names the file
// and why; the thing stays as it was. Never a wait, never the device read.
void WorkspaceStoreTest::unreadableFileIsNamedAndKept_data()
{
    // The kind picks how the test sets up the path. The reason is only a fragment to be found in
    // the notice, so the rest of the wording may change.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "a FIFO";
    QTest::newRow("link to /dev/zero") << "zero" << "a device";
    QTest::newRow("folder") << "folder" << "a folder";
    QTest::newRow("over the cap") << "large" << "larger than";
    QTest::newRow("loop of links") << "loop" << "cannot open";
}

void WorkspaceStoreTest::unreadableFileIsNamedAndKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    // mkfifo, truncate and lstat take bytes, so the path has to be in the file system's own
    // encoding.
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (kind == u"zero") {
        // Reading /dev/zero never reaches an end, so following the link and reading until the end
        // would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"large") {
        // Sparse: the size is there, the disk is not taken.
        writeFile(path, WorkspaceStore::encode(fullWorkspace()));
        // Stretches the file to one byte over the cap, the smallest size that must be refused. The
        // valid workspace at its start does not help it.
        QCOMPARE(::truncate(native.constData(), WorkspaceStore::maxFileBytes + 1), 0);
    } else {
        // The two links point at each other, so the name exists but opening it fails. That must
        // not be taken for a missing file, which would count as a first start.
        QVERIFY(QFile::link(dir.filePath("other.json"), path));
        QVERIFY(QFile::link(path, dir.filePath("other.json")));
    }
    struct stat before {};
    // lstat looks at the name itself and not at a link's target, so the comparison at the end also
    // notices a link that was replaced.
    QCOMPARE(::lstat(native.constData(), &before), 0);

    // Opening a FIFO for reading can block until a writer comes, so load runs on its own thread
    // and counts as stuck after 10 seconds.
    auto loading = std::async(std::launch::async, [&] { return WorkspaceStore::load(path); });
    const bool finished = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Opening the write end frees a reader that is stuck in open, and closing it gives that reader
    // an end of file. This is needed because the future of an async task waits for the task in its
    // destructor, which would hang the test after the failed check. O_NONBLOCK keeps this open
    // from blocking in turn: without a reader it fails and returns a negative number.
    if (!finished && kind == u"fifo") {
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    QVERIFY2(finished, "load waited on the file under the workspace's name");
    const WorkspaceLoad load = loading.get();
    QCOMPARE(load.workspace, Workspace::empty());
    QVERIFY(load.isReadOnly);
    QVERIFY(load.notice && load.notice->kind == WorkspaceLoadNotice::Kind::unreadable);
    // The notice names the original path and not a backup, because nothing is moved in this case.
    QCOMPARE(load.notice->path, path);
    QVERIFY2(load.notice->reason.contains(reason), qPrintable(load.notice->reason));
    const QString banner = load.bannerText().value_or(QString());
    QVERIFY2(banner.contains(path) && banner.contains(load.notice->reason) && banner.contains(QStringLiteral("not saved")),
             qPrintable(banner));
    struct stat after {};
    QCOMPARE(::lstat(native.constData(), &after), 0);
    // The same inode and size show that the name still leads to the same thing, neither replaced
    // nor cut short.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
}

void WorkspaceStoreTest::loadMovesUnreadableFileAside_data()
{
    // All three contents are undecodable. Zero bytes count as a damaged file and not as a first
    // start. An unknown kind would normally cost only its panel, but the missing title still makes
    // the whole document fail.
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("garbage\n");
    QTest::newRow("panel of unknown kind without a title")
        << documentWithPanel(with(with(minimalPanel(), "kind", "terminal"), "title", QJsonValue::Undefined));
}

void WorkspaceStoreTest::loadMovesUnreadableFileAside()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    writeFile(path, data);

    // The fixed clock makes the backup's name known in advance. The time is written with dashes
    // instead of colons, so 08:15:42 UTC becomes 08-15-42Z.
    const QDateTime time(QDate(2025, 6, 1), QTime(8, 15, 42), Qt::UTC);
    const WorkspaceLoad load = WorkspaceStore::load(path, Clock::fixed(time));
    const QString backup = path + ".corrupt-2025-06-01T08-15-42Z";
    // The load is not read-only, because the damaged bytes now lie under another name and a save
    // can no longer destroy them.
    QCOMPARE(load, (WorkspaceLoad{Workspace::empty(), WorkspaceLoadNotice::corruptFileBackedUp(backup), false}));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readFile(backup), data);
}

// Ten panels, one of a kind another version wrote: the nine others load, the
// file is copied aside before anything replaces it, and the notice names the
// panel and the copy. Saving then writes the nine.
void WorkspaceStoreTest::unknownPanelKindLeavesOutThatPanelOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    QJsonArray panels;
    // Only panel 4 gets the unknown kind. The ids 0 to 9 show afterwards which panel is gone and
    // that the others kept their order.
    for (int i = 0; i < 10; ++i)
        panels.append(with(with(with(minimalPanel(), "id", QString::number(i)), "title", QStringLiteral("panel %1").arg(i)),
                           "kind", i == 4 ? "canvas" : "shell"));
    QJsonObject project{{"id", "P"}, {"name", "Project"}, {"path", "/c"}, {"panels", panels}};
    const QByteArray data = documentWith(with(minimalSpace(), "projects", QJsonArray{project}));
    writeFile(path, data);

    const QDateTime time(QDate(2025, 6, 1), QTime(8, 15, 42), Qt::UTC);
    const WorkspaceLoad load = WorkspaceStore::load(path, Clock::fixed(time));
    const QString copy = path + ".corrupt-2025-06-01T08-15-42Z";
    QVERIFY(!load.isReadOnly);
    QCOMPARE(load.notice, WorkspaceLoadNotice::panelsLeftOut(copy, {QStringLiteral("\u201cpanel 4\u201d (canvas)")}));
    QStringList loaded;
    for (const Panel& panel : load.workspace.spaces.at(0).projects.at(0).panels)
        loaded << panel.id;
    QCOMPARE(loaded, (QStringList{"0", "1", "2", "3", "5", "6", "7", "8", "9"}));
    // The file is copied here, not moved as an undecodable one is: the original stays in place and
    // unchanged until a save replaces it.
    QCOMPARE(readFile(copy), data);
    QCOMPARE(readFile(path), data);
    // The banner shows only the copy's file name, although the notice holds the full path, and
    // names the panel by its title and kind.
    QCOMPARE(load.bannerText(),
             QStringLiteral("A panel of a kind this version of Orlo doesn't know was left out: \u201cpanel 4\u201d (canvas). "
                            "Your workspace file was copied to workspace.json.corrupt-2025-06-01T08-15-42Z."));

    // This save writes nine panels over the ten, so from here on the copy is the only place that
    // still has panel 4 and it must not change.
    QVERIFY(WorkspaceStore::save(load.workspace, path));
    QCOMPARE(readFile(copy), data);
}

void WorkspaceStoreTest::secondUnreadableFileInTheSameSecondKeepsBoth()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    // Both loads get the same second and so want the same backup name. The second one has to find
    // a free name; taking the first would destroy the earlier backup.
    const Clock clock = Clock::fixed(QDateTime(QDate(2025, 6, 1), QTime(8, 15, 42), Qt::UTC));
    writeFile(path, "first");
    const WorkspaceLoad first = WorkspaceStore::load(path, clock);
    writeFile(path, "second");
    const WorkspaceLoad second = WorkspaceStore::load(path, clock);
    QVERIFY(first.notice && second.notice);
    QVERIFY(first.notice->path != second.notice->path);
    QVERIFY(!second.isReadOnly);
    QCOMPARE(readFile(first.notice->path), QByteArray("first"));
    QCOMPARE(readFile(second.notice->path), QByteArray("second"));
}

void WorkspaceStoreTest::newerSchemaOpensReadOnlyAndIsNeverOverwritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    // Holds both a newer version and an unknown kind. The version has to win, so the notice is
    // about the format and not about a panel left out.
    const QByteArray data = documentWithPanel(with(minimalPanel(), "kind", "canvas"), 3);
    writeFile(path, data);

    const WorkspaceLoad load = WorkspaceStore::load(path);
    QCOMPARE(load, (WorkspaceLoad{Workspace::empty(), WorkspaceLoadNotice::unsupportedSchemaVersion(3), true}));
    // A single file in the folder shows that a newer file is neither moved aside nor copied.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"workspace.json"});

    // Even a save that reaches the store leaves the newer file as it is.
    const Status saved = WorkspaceStore::save(fullWorkspace(), path);
    QVERIFY(!saved);
    QVERIFY(saved.reason().contains("newer"));
    QCOMPARE(readFile(path), data);
}

void WorkspaceStoreTest::unmovableUnreadableFileOpensReadOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    writeFile(path, "not json");
    // Every name the backup could take is already used, so the move fails.
    const QDateTime time(QDate(2025, 6, 1), QTime(8, 15, 42), Qt::UTC);
    const QString base = path + ".corrupt-2025-06-01T08-15-42Z";
    writeFile(base, "old");
    // The plain name is tried first and then -2, -3 and so on. The loop fills -2 to -999, which
    // makes 999 taken names together with the plain one.
    for (int i = 2; i < 1000; ++i)
        writeFile(base + "-" + QString::number(i), "old");

    const WorkspaceLoad load = WorkspaceStore::load(path, Clock::fixed(time));
    // Without a backup there is no notice to give, but the read-only flag keeps a save from
    // replacing the bytes that could not be moved. The banner then falls back to its general
    // sentence.
    QCOMPARE(load, (WorkspaceLoad{Workspace::empty(), std::nullopt, true}));
    QCOMPARE(readFile(path), QByteArray("not json"));
    QCOMPARE(load.bannerText(), QString("Workspace is read-only; changes won't be saved."));
}

void WorkspaceStoreTest::unopenablePathOpensReadOnly()
{
    QTemporaryDir loopDir;
    // A path that is there but cannot be opened (a loop of links).
    const QString loop = loopDir.filePath("workspace.json");
    QVERIFY(QFile::link(loopDir.filePath("other.json"), loop));
    QVERIFY(QFile::link(loop, loopDir.filePath("other.json")));
    // QFile::exists follows links and says no for a loop, so a check by that alone would treat
    // this path as a first start.
    const WorkspaceLoad load = WorkspaceStore::load(loop);
    QVERIFY(load.isReadOnly && load.notice && load.notice->kind == WorkspaceLoadNotice::Kind::unreadable);
}

void WorkspaceStoreTest::unreadableByPermissionOpensReadOnly()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind root");
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    writeFile(path, WorkspaceStore::encode(fullWorkspace()));
    // The owner may still write but no longer read, so the content cannot be judged while a save
    // might well succeed. That is why the run has to be read-only.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const WorkspaceLoad load = WorkspaceStore::load(path);
    QVERIFY(load.isReadOnly && load.notice && load.notice->kind == WorkspaceLoadNotice::Kind::unreadable);
    QVERIFY2(load.notice->reason.contains(QStringLiteral("Permission denied")), qPrintable(load.notice->reason));
}

void WorkspaceStoreTest::olderSchemaIsWrittenBackAsCurrent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    writeFile(path, documentWith(minimalSpace(), 1));
    WorkspaceLoad load = WorkspaceStore::load(path);
    // Loading keeps the old number in memory; it is save that writes the current one. The upgrade
    // therefore happens with the first save and not on opening.
    QCOMPARE(load.workspace.schemaVersion, 1);
    QVERIFY(!load.isReadOnly);
    QVERIFY(WorkspaceStore::save(load.workspace, path));
    const QJsonObject written = QJsonDocument::fromJson(readFile(path)).object();
    QCOMPARE(written["schemaVersion"].toInteger(), 2);
    // The space's missing maps and lists are written now.
    const QJsonObject space = written["spaces"].toArray().at(0).toObject();
    QVERIFY(space.contains("envVars") && space.contains("projects") && space.contains("launchOverrides"));
}

void WorkspaceStoreTest::saveCreatesMissingFolders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/workspace.json");
    QVERIFY(WorkspaceStore::save(Workspace::empty(), path));
    QCOMPARE(WorkspaceStore::load(path).workspace, Workspace::empty());
    // Exactly one file is expected, so a save must not leave a temporary file beside the
    // workspace.
    QCOMPARE(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"workspace.json"});
}

// The newer-version check before a save reads the file as load does: a named
// pipe or a link to a device under the name is not read (it would block, or
// never end), and the save goes ahead.
void WorkspaceStoreTest::saveNeverReadsAPipeOrADevice_data()
{
    // Both kinds are set up under the very name that save is about to write, with no ordinary file
    // there to compare versions with.
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("link to an endless device") << QStringLiteral("device");
}

void WorkspaceStoreTest::saveNeverReadsAPipeOrADevice()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("workspace.json");
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));

    // As with load, a second thread and a limit of 10 seconds turn a blocked call into a failed
    // check instead of a test run that never ends.
    auto saving = std::async(std::launch::async, [&] { return WorkspaceStore::save(fullWorkspace(), path); });
    const bool finished = saving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished && kind == u"fifo") {
        // Let a blocked reader go so the test ends.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Has to come before get, which waits for the result without a limit; a failed check returns
    // from the test here.
    QVERIFY2(finished, "save blocked on the file under the workspace's name");
    QVERIFY(saving.get());
    // load finds an ordinary file again, so save replaced the pipe or the link itself and did not
    // write through it. load alone would have opened such a path read-only, so keeping it
    // untouched depends on the caller heeding that flag; save does not refuse it.
    QCOMPARE(WorkspaceStore::load(path), (WorkspaceLoad{fullWorkspace(), std::nullopt, false}));
}

// Must stand before the first use of WorkspaceLoad as a test column, which is in the function
// below.
Q_DECLARE_METATYPE(WorkspaceLoad)

void WorkspaceStoreTest::bannerTexts_data()
{
    QTest::addColumn<WorkspaceLoad>("load");
    QTest::addColumn<std::optional<QString>>("text");
    // A default load has neither a notice nor the read-only flag, so it gives no banner at all,
    // which is not the same as an empty text.
    QTest::newRow("clean") << WorkspaceLoad{} << std::optional<QString>();
    // This load is read-only too, but its notice goes before the general read-only sentence, so
    // the user learns the reason and the format number.
    QTest::newRow("newer") << WorkspaceLoad{{}, WorkspaceLoadNotice::unsupportedSchemaVersion(12), true}
                           << std::optional<QString>("This workspace was written by a newer version of Orlo (format 12). "
                                                     "Opened read-only so it isn't overwritten.");
    // The notice holds a full path under /s, while the text shows only the last part of it.
    QTest::newRow("backed up") << WorkspaceLoad{{}, WorkspaceLoadNotice::corruptFileBackedUp("/s/workspace.json.corrupt-2025-06-01T08-15-42Z"), false}
                               << std::optional<QString>("Your workspace file couldn't be read and was backed up to "
                                                         "workspace.json.corrupt-2025-06-01T08-15-42Z. Starting fresh.");
    // The general sentence appears only when the flag is set without a notice, as after a backup
    // that failed.
    QTest::newRow("read-only") << WorkspaceLoad{{}, std::nullopt, true}
                               << std::optional<QString>("Workspace is read-only; changes won't be saved.");
}

void WorkspaceStoreTest::bannerTexts()
{
    QFETCH(WorkspaceLoad, load);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(load.bannerText(), text);
}

QTEST_GUILESS_MAIN(WorkspaceStoreTest)
#include "tst_WorkspaceStore.moc"
