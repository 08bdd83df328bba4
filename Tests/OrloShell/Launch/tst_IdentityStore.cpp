/*
 * Checks, on real files below one temporary directory, how an identity's agent folders are named,
 * filled, emptied and moved. Provisioning chooses a folder from the identity's name and seeds it
 * from the agent's home configuration, a repair adds what is missing later, and an unseed takes
 * the links out again; the cases compare folder listings, with links told apart from real entries.
 * The directory lookup is checked on paths alone, while a migration is first planned and then
 * applied to real folders. The tree is emptied before each test, so no case depends on another.
 * Failures are provoked by replacing one function of an IdentityFileManager.
 */
#include "OrloShell/Launch/IdentityStore.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using orlo::test::writeFile;
using orlo::test::readFile;

using namespace orlo;

namespace {

// Hidden names are listed because a stray .claude.json must show up, and System because QDir
// otherwise leaves out links whose target is missing. A folder that does not exist gives an empty
// list.
QStringList entries(const QString& dir)
{
    QStringList list = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// isSymLink looks at the entry itself and not at its target, so a dangling link counts too.
QStringList links(const QString& dir)
{
    QStringList result;
    for (const QString& entry : entries(dir)) {
        if (QFileInfo(dir + "/" + entry).isSymLink())
            result << entry;
    }
    return result;
}

// The id serves as the second field as well. A configDir of nullopt makes the home identity, which
// has no folder of its own.
Identity identity(const QString& id, std::optional<QString> configDir)
{
    return Identity{id, id, std::move(configDir)};
}

} // namespace

// QtTest calls init() before each test and before each row of a test with data. The paths in the
// members stay the same throughout, only the contents below them are renewed.
class IdentityStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void slugs_data();
    void slugs();
    void provisionsDistinctFoldersForTheSameName();
    void repairAddsOnlyWhatIsMissing();
    void realFilesAndDanglingLinks();
    void codexCopiesItsConfigOnceAndNeverSharesAccounts();
    void stopsAtTheFirstFailure();
    void aConfigThatIsNoFileIsNotCopied_data();
    void aConfigThatIsNoFileIsNotCopied();
    void agentDirectories_data();
    void agentDirectories();
    void migration();
    void migrationRollsBackAFailedMove();

private:
    QTemporaryDir m_dir;
    QString m_root;
    // The two homes play the part of the user's own agent configuration. init() sets only their
    // paths, so a test that needs one creates it.
    QString m_claudeHome;
    QString m_codexHome;
};

void IdentityStoreTest::init()
{
    QVERIFY(m_dir.isValid());
    m_root = m_dir.filePath("identities");
    m_claudeHome = m_dir.filePath("home/.claude");
    m_codexHome = m_dir.filePath("home/.codex");
    // This deletes the directory itself along with its contents, so it has to be made again. Links
    // inside are removed and not followed, which matters for those that lead to /dev/zero or to
    // other folders.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
}

// Letters are lower-cased and a run of other characters becomes one dash, with none at either end:
// in "Work #Account" the space and the "#" together give "work-account". When nothing is left, the
// slug is "identity", so the folder name is not empty.
void IdentityStoreTest::slugs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("slug");
    QTest::newRow("two words") << "Work #Account" << "work-account";
    QTest::newRow("accents kept") << QString::fromUtf8("Café Öl") << QString::fromUtf8("café-öl");
    QTest::newRow("punctuation only") << " #!? " << "identity";
    QTest::newRow("empty") << "" << "identity";
    QTest::newRow("path characters") << "../../etc" << "etc";
    QTest::newRow("digits") << "Client 42" << "client-42";
}

void IdentityStoreTest::slugs()
{
    QFETCH(QString, name);
    QFETCH(QString, slug);
    QCOMPARE(IdentityStore::slug(name), slug);
    // The slug is the one folder between root and agent: "Client 42" gives /r/client-42/codex.
    QCOMPARE(IdentityStore::configDir("/r", name, AgentID::codex), "/r/" + slug + "/codex");
}

// "Work" and "work" share the slug "work". The first call takes work/claude-code, so the second
// must go to work-2 or two identities would share one configuration.
void IdentityStoreTest::provisionsDistinctFoldersForTheSameName()
{
    QVERIFY(QDir().mkpath(m_claudeHome));
    const auto first = IdentityStore::provision("Work", AgentID::claudeCode, m_root, m_claudeHome);
    const auto second = IdentityStore::provision("work", AgentID::claudeCode, m_root, m_claudeHome);
    QVERIFY(first.ok() && second.ok());
    QCOMPARE(*first, m_root + "/work/claude-code");
    QCOMPARE(*second, m_root + "/work-2/claude-code");
    QVERIFY(IdentityStore::isProvisioned(*first));
    QVERIFY(QFileInfo(*first + "/projects").isDir());

    // A folder holding only another agent's directory is reused.
    const auto codex = IdentityStore::provision("work", AgentID::codex, m_root, m_codexHome);
    QCOMPARE(*codex, m_root + "/work/codex");
    // This overload takes the identity's folder instead of a name, so no slug is formed and no
    // number is added.
    const auto again = IdentityStore::provision(AgentID::codex, m_root + "/work-2", m_codexHome);
    QCOMPARE(*again, m_root + "/work-2/codex");
    // The Codex home does not exist in this test, and the folder still gets its sessions
    // directory.
    QVERIFY(QFileInfo(*again + "/sessions").isDir());

    QVERIFY(!IdentityStore::isProvisioned(m_root + "/missing"));
    writeFile(m_dir.filePath("plain"), "x");
    // A path that exists is not enough: it must be a folder.
    QVERIFY(!IdentityStore::isProvisioned(m_dir.filePath("plain")));
}

void IdentityStoreTest::repairAddsOnlyWhatIsMissing()
{
    QVERIFY(QDir().mkpath(m_claudeHome + "/skills"));
    QVERIFY(QFile::copy(test::fixturePath("agent-config/claude/marot__spotter/.claude/settings.json"), m_claudeHome + "/settings.json"));
    QVERIFY(QDir().mkpath(m_claudeHome + "/projects/-home-ann-shop"));
    // The account file and the history below must not reach the identity's folder; the exact
    // listing after the repair would show them.
    writeFile(m_claudeHome + "/.claude.json", "{}");
    writeFile(m_claudeHome + "/history.jsonl", "{}\n");

    const QString dir = m_root + "/work/claude-code";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(IdentityStore::repair(dir, AgentID::claudeCode, m_claudeHome).ok());
    QCOMPARE(entries(dir), (QStringList{"projects", "settings.json", "skills"}));
    QCOMPARE(links(dir), (QStringList{"settings.json", "skills"}));
    QCOMPARE(QFileInfo(dir + "/skills").symLinkTarget(), m_claudeHome + "/skills");
    // The home's projects folder has content, yet the identity gets a real folder of its own. A
    // link would mix the sessions of both.
    QVERIFY(QFileInfo(dir + "/projects").isDir() && !QFileInfo(dir + "/projects").isSymLink());
    QCOMPARE(readFile(dir + "/settings.json"), readFile(test::fixturePath("agent-config/claude/marot__spotter/.claude/settings.json")));

    // A later repair after "agents" appeared at home adds that link only.
    QVERIFY(QDir().mkpath(m_claudeHome + "/agents"));
    QVERIFY(IdentityStore::repair(dir, AgentID::claudeCode, m_claudeHome).ok());
    QCOMPARE(links(dir), (QStringList{"agents", "settings.json", "skills"}));
    // Three links and the real projects folder.
    QCOMPARE(entries(dir).size(), 4);

    // Only links go. The projects folder is real and stays, with whatever the identity has stored
    // in it.
    QVERIFY(IdentityStore::unseed(dir, AgentID::claudeCode).ok());
    QCOMPARE(entries(dir), QStringList{"projects"});
    // The home configuration itself is untouched.
    QCOMPARE(entries(m_claudeHome), (QStringList{".claude.json", "agents", "history.jsonl", "projects", "settings.json", "skills"}));
}

// A name that is already taken is left as it is, be it a file or a link to nowhere. An existence
// check that follows links would call the dangling one missing, and creating a link under a name
// in use would then fail.
void IdentityStoreTest::realFilesAndDanglingLinks()
{
    QVERIFY(QDir().mkpath(m_claudeHome + "/skills"));
    writeFile(m_claudeHome + "/settings.json", "{\"home\":true}");
    const QString dir = m_root + "/work/claude-code";
    writeFile(dir + "/settings.json", "{\"own\":true}");
    QVERIFY(QFile::link(m_dir.filePath("nowhere"), dir + "/skills"));

    QVERIFY(IdentityStore::repair(dir, AgentID::claudeCode, m_claudeHome).ok());
    QCOMPARE(readFile(dir + "/settings.json"), QByteArray("{\"own\":true}"));
    QCOMPARE(QFileInfo(dir + "/skills").symLinkTarget(), m_dir.filePath("nowhere"));

    // The dangling link goes although it never pointed into the home: being a link is what counts,
    // not its target. The identity's own settings file stays.
    QVERIFY(IdentityStore::unseed(dir, AgentID::claudeCode).ok());
    QCOMPARE(entries(dir), (QStringList{"projects", "settings.json"}));
    QCOMPARE(readFile(dir + "/settings.json"), QByteArray("{\"own\":true}"));
}

void IdentityStoreTest::codexCopiesItsConfigOnceAndNeverSharesAccounts()
{
    const QString fixture = test::fixturePath("agent-config/codex/0xrsydn__dotfiles/.codex/config.toml");
    QVERIFY(QDir().mkpath(m_codexHome + "/skills"));
    QVERIFY(QFile::copy(fixture, m_codexHome + "/config.toml"));
    // Login, state and log files sit beside the configuration in the Codex home. None of them may
    // appear in the identity's folder, neither linked nor copied.
    for (const char* secret : {"auth.json", "state_5.sqlite", "logs.sqlite-wal", "logs.sqlite-shm", "session_index.jsonl"})
        writeFile(m_codexHome + "/" + QString::fromLatin1(secret), "secret");
    QVERIFY(QDir().mkpath(m_codexHome + "/sessions/2025"));

    const auto dir = IdentityStore::provision("Client", AgentID::codex, m_root, m_codexHome);
    QVERIFY(dir.ok());
    QCOMPARE(entries(*dir), (QStringList{"config.toml", "sessions", "skills"}));
    QCOMPARE(links(*dir), QStringList{"skills"});
    // Unlike Claude Code's settings.json, this file is copied, so an edit in the identity does not
    // reach the home.
    QVERIFY(!QFileInfo(*dir + "/config.toml").isSymLink());
    QCOMPARE(readFile(*dir + "/config.toml"), readFile(fixture));
    // The home's sessions/2025 is not carried over.
    QVERIFY(entries(*dir + "/sessions").isEmpty());

    // The user's edit of the copy survives a repair and an unseed.
    writeFile(*dir + "/config.toml", "model = \"mine\"\n");
    QVERIFY(IdentityStore::repair(*dir, AgentID::codex, m_codexHome).ok());
    QVERIFY(IdentityStore::unseed(*dir, AgentID::codex).ok());
    QCOMPARE(readFile(*dir + "/config.toml"), QByteArray("model = \"mine\"\n"));
    QCOMPARE(entries(*dir), (QStringList{"config.toml", "sessions"}));
}

void IdentityStoreTest::stopsAtTheFirstFailure()
{
    for (const char* entry : {"agents", "commands", "hooks"})
        QVERIFY(QDir().mkpath(m_claudeHome + "/" + QString::fromLatin1(entry)));
    IdentityFileManager fm = IdentityFileManager::system();
    // The original function is kept aside because the replacement calls it; going through
    // fm.createSymbolicLink there would call the replacement itself without end.
    const auto realLink = fm.createSymbolicLink;
    fm.createSymbolicLink = [&](const QString& link, const QString& target) {
        if (link.endsWith("/commands"))
            return Status::failure("refused");
        return realLink(link, target);
    };
    const QString dir = m_root + "/x/claude-code";
    QVERIFY(QDir().mkpath(dir));
    const Status status = IdentityStore::repair(dir, AgentID::claudeCode, m_claudeHome, fm);
    QCOMPARE(status.reason(), QString("refused"));
    // "agents" was linked before the refusal and is not taken back, while "hooks", which comes
    // after "commands", was no longer tried.
    QCOMPARE(links(dir), QStringList{"agents"});

    const auto provisioned = IdentityStore::provision("x2", AgentID::claudeCode, m_root, m_claudeHome, fm);
    QVERIFY(!provisioned.ok());
    // A failed provision reports the error but leaves the folder it has made.
    QVERIFY(QFileInfo(m_root + "/x2/claude-code").isDir());
}

// The agent's config is copied only when it is a regular file, read without
// waiting and bounded: a FIFO nobody writes to, or a link to an endless
// device, fails the repair, saying which file, and leaves no copy behind.
void IdentityStoreTest::aConfigThatIsNoFileIsNotCopied_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("link to a regular file") << "link";
}

void IdentityStoreTest::aConfigThatIsNoFileIsNotCopied()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(m_codexHome));
    const QString config = m_codexHome + "/config.toml";
    if (kind == "fifo") {
        // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain
        // copy would hang the test instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0644), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", config));
    } else {
        writeFile(m_dir.filePath("elsewhere.toml"), "model = \"o\"\n");
        QVERIFY(QFile::link(m_dir.filePath("elsewhere.toml"), config));
    }
    const QString dir = m_root + "/c/codex";
    QVERIFY(QDir().mkpath(dir));
    const Status status = IdentityStore::repair(dir, AgentID::codex, m_codexHome);
    // The target decides, not the link: a regular file behind a link is copied, and the identity
    // gets a real file with its content.
    if (kind == "link") {
        QVERIFY2(status.ok(), qPrintable(status.reason()));
        QVERIFY(!QFileInfo(dir + "/config.toml").isSymLink());
        QCOMPARE(readFile(dir + "/config.toml"), QByteArray("model = \"o\"\n"));
        return;
    }
    QVERIFY(!status.ok());
    QVERIFY2(status.reason().contains(config), qPrintable(status.reason()));
    QVERIFY(!QFileInfo::exists(dir + "/config.toml"));
}

// Only Claude Code's path is stored, and the others follow from it: /r/work/claude-code below the
// root /r gives the folder /r/work, and from that /r/work/codex. A stored path outside the root is
// still used for Claude Code as it stands, but no folder is derived from it for Codex.
void IdentityStoreTest::agentDirectories_data()
{
    QTest::addColumn<QString>("stored"); // empty: none
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("claude");
    QTest::addColumn<QString>("codex");
    QTest::addColumn<QString>("folder");

    QTest::newRow("current layout") << "/r/work/claude-code" << "/r" << "/r/work/claude-code" << "/r/work/codex" << "/r/work";
    QTest::newRow("root with a trailing slash") << "/r/work/claude-code" << "/r/" << "/r/work/claude-code" << "/r/work/codex" << "/r/work";
    QTest::newRow("outside the root") << "/elsewhere/claude" << "/r" << "/elsewhere/claude" << QString() << QString();
    // "/rx" begins with the text "/r" but is no folder below it, so comparing plain prefixes would
    // go wrong.
    QTest::newRow("root as a prefix of a name") << "/rx/work/claude-code" << "/r" << "/rx/work/claude-code" << QString() << QString();
    // This one does begin with "/r/", yet it resolves to /victim. The dots must be resolved before
    // the comparison.
    QTest::newRow("out of the root by ..") << "/r/../../victim" << "/r" << "/r/../../victim" << QString() << QString();
    QTest::newRow("home identity") << QString() << "/r" << QString() << QString() << QString();
}

void IdentityStoreTest::agentDirectories()
{
    QFETCH(QString, stored);
    QFETCH(QString, root);
    QFETCH(QString, claude);
    QFETCH(QString, codex);
    QFETCH(QString, folder);
    auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); };
    const Identity id = identity("I", opt(stored));
    QCOMPARE(IdentityAgentDirs::configDir(id, AgentID::claudeCode, root), opt(claude));
    QCOMPARE(IdentityAgentDirs::configDir(id, AgentID::codex, root), opt(codex));
    QCOMPARE(IdentityAgentDirs::identityDir(id, root), opt(folder));
}

// In the old layout the identity's folder is itself Claude Code's configuration; in the new one
// that lies a level deeper, in claude-code. A plan holds only the identities that still have the
// old form.
void IdentityStoreTest::migration()
{
    writeFile(m_root + "/old/settings.json", "{}");
    // Here claude-code exists already. The plan marks this with true in the last field, and the
    // identity still gets its new path.
    QVERIFY(QDir().mkpath(m_root + "/both/claude-code"));
    QVERIFY(QDir().mkpath(m_root + "/new/claude-code"));
    // Only OLD and BOTH are to be planned. NEW has the new form already, GONE does not exist, OUT
    // lies outside the root, HOME has no folder, and DOTS and LINK start below the root but lead
    // out of it.
    const QList<Identity> identities{
        identity("OLD", m_root + "/old"),           identity("BOTH", m_root + "/both"),
        identity("NEW", m_root + "/new/claude-code"), identity("GONE", m_root + "/gone"),
        identity("OUT", m_dir.filePath("outside")),  identity("HOME", std::nullopt),
        identity("DOTS", m_root + "/../victim"),      identity("LINK", m_root + "/link"),
    };
    // The folder has to exist, or OUT could be passed over merely for being missing, as GONE is.
    QVERIFY(QDir().mkpath(m_dir.filePath("outside")));
    // Folders of the user's, reached from the root by ".." and by a link:
    // nothing in them moves.
    writeFile(m_dir.filePath("victim/notes.txt"), "mine");
    QVERIFY(QFile::link(m_dir.filePath("victim"), m_root + "/link"));
    const auto moves = IdentityMigration::plan(identities, m_root + "/");
    QCOMPARE(moves, (QList<IdentityMigration::Move>{{"OLD", m_root + "/old", m_root + "/old/claude-code", false},
                                                     {"BOTH", m_root + "/both", m_root + "/both/claude-code", true}}));
    // The result maps each id to the path that must now be stored for it.
    const auto mapped = IdentityMigration::apply(moves);
    QCOMPARE(mapped, (QMap<QString, QString>{{"OLD", m_root + "/old/claude-code"}, {"BOTH", m_root + "/both/claude-code"}}));
    // A folder cannot be renamed into a folder inside itself, so this move takes more than one
    // step.
    QCOMPARE(readFile(m_root + "/old/claude-code/settings.json"), QByteArray("{}"));
    QCOMPARE(entries(m_root + "/old"), QStringList{"claude-code"});
    QCOMPARE(entries(m_dir.filePath("victim")), QStringList{"notes.txt"});
    // A second plan finds nothing to do.
    QVERIFY(IdentityMigration::plan({identity("OLD", mapped["OLD"])}, m_root).isEmpty());
}

void IdentityStoreTest::migrationRollsBackAFailedMove()
{
    writeFile(m_root + "/old/settings.json", "{\"keep\":1}");
    IdentityFileManager fm = IdentityFileManager::system();
    const auto realMove = fm.moveItem;
    // Only a move to the final name fails. The others are real, among them the one that brings the
    // folder back; if that failed too, there would be no rollback to check.
    fm.moveItem = [&](const QString& from, const QString& to) {
        if (to.endsWith("/claude-code"))
            return Status::failure("disk full");
        return realMove(from, to);
    };
    const auto moves = IdentityMigration::plan({identity("OLD", m_root + "/old")}, m_root, fm);
    QCOMPARE(moves.size(), 1);
    // A failed move is left out of the result, so the identity keeps its old path, which is valid
    // again after the rollback.
    QVERIFY(IdentityMigration::apply(moves, fm).isEmpty());
    QCOMPARE(readFile(m_root + "/old/settings.json"), QByteArray("{\"keep\":1}"));
    // No folder from the steps in between is left beside "old".
    QCOMPARE(entries(m_root), QStringList{"old"});
}

QTEST_GUILESS_MAIN(IdentityStoreTest)
#include "tst_IdentityStore.moc"
