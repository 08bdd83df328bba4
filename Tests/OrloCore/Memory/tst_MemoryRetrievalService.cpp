/*
 * Checks what an agent gets back from MemoryRetrievalService::perform() for search and read
 * requests, mostly as exact text, over a real database and real card files. A test files cards
 * through MemoryCards; the service then takes rows from the shared store and text from the files.
 * Two concerns run through the tests: the caller's repository and workstream decide which cards it
 * can see, and what the service keeps between calls has to follow changes to rows, files and
 * folders. The store is opened once, while init() empties the tables and the folder and builds new
 * cards and a new service for each test.
 */
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/MemoryRetrievalRender.h"
#include "OrloCore/Memory/MemoryRetrievalService.h"

#include "Support/SqliteFile.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QDateTime base(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC);

// The minutes count forward from `base`, so the card with the larger number is the newer one.
// Tests depend on this wherever scores are equal.
MemoryCard card(const QString& sessionId, const QString& repoPath, int minutes, const QString& title)
{
    MemoryCard card;
    card.sessionId = sessionId;
    card.repoPath = repoPath;
    card.branch = "main";
    card.agent = "claude";
    card.author = "agent";
    card.createdAt = base.addSecs(minutes * 60);
    card.title = title;
    return card;
}

// An absent limit or repo is passed on as absent, leaving the choice to the service. The default
// caller sits in /work/a/app, which answers call "app", and belongs to no workstream.
MemoryRetrievalRequest search(const QString& query, std::optional<int> limit = std::nullopt,
                              std::optional<QString> repo = std::nullopt, const QString& caller = "/work/a/app",
                              std::optional<QString> workstream = std::nullopt)
{
    return {MemoryRetrievalRequest::Search{query, limit, std::move(repo), caller, std::move(workstream)}};
}

MemoryRetrievalRequest read(const QString& sessionId, const QString& caller = "/work/a/app",
                            std::optional<QString> workstream = std::nullopt)
{
    return {MemoryRetrievalRequest::Read{sessionId, caller, std::move(workstream)}};
}

// The handles of a search answer, in order.
QStringList handles(const QString& answer)
{
    QStringList found;
    // A result line starts with the handle, then two blanks, a date and two blanks. Titles and
    // excerpts are indented and the heading has single blanks, so neither matches. An answer
    // without results gives an empty list.
    const QRegularExpression line("^(\\S+)  \\d{4}-\\d{2}-\\d{2}  ", QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(answer); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}


// The same words are expected for a session without a card and for a card the caller may not see,
// so the answer does not tell the two apart.
QString noCard(const QString& sessionId)
{
    return "There is no card for session " + sessionId
        + ". Handles come from memory_search; a session that never filed one has nothing to read.";
}

} // namespace

class MemoryRetrievalServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void emptyQueryIsRefused();
    void resultsText();
    void limits_data();
    void limits();
    void repoByName_data();
    void repoByName();
    void ambiguousRepoListsEveryKnownRepo();
    void workstreamScopes();
    void readReturnsTheFileVerbatim();
    void readAcrossRepositories();
    void rewrittenCardIsReadAgain();
    void keptDocumentsFollowTheStore();
    void replacedFolderIsReadAgain();
    void storeFailuresAreErrors();

private:
    // Members are destroyed in reverse order: the service goes before the cards it points to, then
    // the store, and last the folder holding the database.
    std::unique_ptr<QTemporaryDir> m_folder = std::make_unique<QTemporaryDir>();
    std::shared_ptr<IntentStore> m_store;
    std::unique_ptr<MemoryCards> m_cards;
    std::unique_ptr<MemoryRetrievalService> m_service;

    QString database() const { return m_folder->path() + "/index.sqlite3"; }
    // Files a card, or ends the whole run if that fails. QVERIFY is no choice here: it leaves the
    // function by a plain return, which does not compile in one that returns a record.
    MemoryCardRecord file(const MemoryCard& filed)
    {
        const auto row = m_cards->capture(filed);
        if (!row)
            qFatal("capture failed: %s", qPrintable(row.reason()));
        return *row;
    }
};

// If a check fails in here, QtTest runs none of the tests, so they can take the store for granted.
void MemoryRetrievalServiceTest::initTestCase()
{
    // The application's file is in write-ahead mode (the session index sets it).
    QCOMPARE(test::runSql(database(), "PRAGMA journal_mode=WAL;"), QString());
    IntentStoreError error;
    m_store = IntentStore::open(database(), error);
    QVERIFY2(m_store, qPrintable(error.message));
}

void MemoryRetrievalServiceTest::init()
{
    QCOMPARE(test::runSql(database(), "DELETE FROM memory_cards; DELETE FROM session_workstreams;"), QString());
    QVERIFY(QDir(m_folder->path() + "/memory").removeRecursively());
    m_cards = std::make_unique<MemoryCards>(m_store, m_folder->path() + "/memory");
    // Several tests file session s-1 with the same time and thus at the same path. A service
    // carried over from an earlier test could answer with a narrative it had kept for that path.
    m_service = std::make_unique<MemoryRetrievalService>(m_store, m_cards.get());
}

void MemoryRetrievalServiceTest::emptyQueryIsRefused()
{
    // Line separators such as U+2028 count as blank too, so this query is empty once trimmed.
    QCOMPARE(m_service->perform(search(" \n\u2028\t")),
             MemoryRetrievalOutcome::failed(
                 "`query` is empty \u2014 ask the question in your own words, as a concept rather than a quotation."));
    // Having nothing to search is a normal answer and not an error.
    QCOMPARE(m_service->perform(search("login")),
             MemoryRetrievalOutcome::ok("app has no memory cards yet, so there is nothing to search. Cards are written with memory_capture."));
}

void MemoryRetrievalServiceTest::resultsText()
{
    MemoryCard filed = card("s-login", "/work/a/app", 0, "Session tokens for login");
    filed.branch = "feature/login";
    filed.decisions = "Refresh tokens rotate daily\nand live in the keychain";
    // The answer shows the day in local time, so the moment is set in the system's zone. Shown in
    // UTC, 23:45 at five hours behind would already be 04:45 on the 6th.
    filed.createdAt = QDateTime(QDate(2026, 3, 5), QTime(23, 45), QTimeZone::systemTimeZone());
    file(filed);
    // The blanks around the query are gone from the heading. The excerpt is drawn from title and
    // decisions joined together, with the line break folded to a blank.
    QCOMPARE(m_service->perform(search("  keychain ")),
             MemoryRetrievalOutcome::ok("1 card matching \"keychain\" in app\n\n"
                                        "s-login  2026-03-05  claude  feature/login\n"
                                        "  Session tokens for login\n"
                                        "  \"Session tokens for login Refresh tokens rotate daily and live in the keychain\"\n\n"
                                        "Read one in full with memory_read(session_id)."));
}

// Without a limit five cards come back; a given limit is held between 1 and 20, so 0 and -3 both
// become 1 and 50 becomes 20.
void MemoryRetrievalServiceTest::limits_data()
{
    QTest::addColumn<std::optional<int>>("limit");
    QTest::addColumn<int>("expected");
    QTest::newRow("absent") << std::optional<int>() << 5;
    QTest::newRow("zero") << std::optional<int>(0) << 1;
    QTest::newRow("negative") << std::optional<int>(-3) << 1;
    QTest::newRow("fifty") << std::optional<int>(50) << 20;
    QTest::newRow("seven") << std::optional<int>(7) << 7;
}

void MemoryRetrievalServiceTest::limits()
{
    QFETCH(std::optional<int>, limit);
    QFETCH(int, expected);
    // Rows only (their files are never read for this): one transaction.
    QList<MemoryCardRecord> rows;
    // 25 cards are more than the cap of 20, so the "fifty" row is stopped by the cap and not by a
    // lack of cards.
    for (int i = 0; i < 25; ++i) {
        // The number is padded to two digits, giving s-00 to s-24. The minutes rise with it, which
        // makes s-24 the newest.
        const MemoryCard filed = card(QString("s-%1").arg(i, 2, 10, QLatin1Char('0')), "/work/a/app", i, "Card");
        // Filled by position, in the order of the record's fields. The file path leads to a file
        // that does not exist, and the card is still found.
        rows.append({QString::number(i), filed.sessionId, filed.repoPath, filed.branch, filed.agent, filed.author, {}, {}, {},
                     {}, m_folder->path() + "/absent.md", filed.createdAt, filed.title, {}});
    }
    QVERIFY(m_store->replaceAllCards(rows).ok());
    // No word of the query occurs: the newest cards still come back.
    const QStringList found = handles(m_service->perform(search("kubernetes", limit)).text);
    QCOMPARE(found.size(), expected);
    QCOMPARE(found.first(), QStringLiteral("s-24"));
}

// A repo matches by its full path or by whole parts at the end of the path, after trimming. Case
// has to agree, and neither a trailing slash nor a piece of a name will do. An empty expected name
// stands for a refusal.
void MemoryRetrievalServiceTest::repoByName_data()
{
    QTest::addColumn<std::optional<QString>>("repo");
    QTest::addColumn<QString>("expectedRepo");
    QTest::newRow("full path") << std::optional<QString>("/work/b/tool") << "tool";
    QTest::newRow("name") << std::optional<QString>(" tool\n") << "tool";
    QTest::newRow("path end") << std::optional<QString>("b/tool") << "tool";
    QTest::newRow("blank is the caller's own") << std::optional<QString>("   ") << "app";
    QTest::newRow("other case") << std::optional<QString>("Tool") << "";
    QTest::newRow("trailing slash") << std::optional<QString>("tool/") << "";
    QTest::newRow("part of a name") << std::optional<QString>("ool") << "";
}

void MemoryRetrievalServiceTest::repoByName()
{
    QFETCH(std::optional<QString>, repo);
    QFETCH(QString, expectedRepo);
    file(card("s-app", "/work/a/app", 0, "App card"));
    file(card("s-tool", "/work/b/tool", 1, "Tool card"));
    // The second card makes the counts differ, 2 against 1, so the list in the refusal shows that
    // the larger count comes first and that the names are padded to one width.
    file(card("s-tool2", "/work/b/tool", 2, "Tool card"));
    const auto outcome = m_service->perform(search("card", std::nullopt, repo));
    if (expectedRepo.isEmpty()) {
        QCOMPARE(outcome, MemoryRetrievalOutcome::failed("No cards for a repo matching \"" + *repo + "\".\nRepos with cards:\n"
                                                         "  tool  2\n  app   1\nPass one of these as `repo`, or omit it for your own."));
        return;
    }
    QVERIFY(!outcome.isError);
    // Only the heading names the repository searched, so the first line is enough.
    QVERIFY2(outcome.text.section('\n', 0, 0).endsWith(" in " + expectedRepo), qPrintable(outcome.text));
}

// Two repositories end in "app", so the name settles nothing and the request is refused, even
// though one of them is the caller's own. Both are listed, each with its own count, under the same
// short name.
void MemoryRetrievalServiceTest::ambiguousRepoListsEveryKnownRepo()
{
    file(card("s-1", "/work/a/app", 0, "x"));
    file(card("s-2", "/work/c/app", 1, "x"));
    file(card("s-3", "/work/b/toolbox", 2, "x"));
    file(card("s-4", "/work/b/toolbox", 3, "x"));
    QCOMPARE(m_service->perform(search("x", std::nullopt, "app")),
             MemoryRetrievalOutcome::failed("No cards for a repo matching \"app\".\nRepos with cards:\n  toolbox  2\n"
                                            "  app      1\n  app      1\nPass one of these as `repo`, or omit it for your own."));
}

void MemoryRetrievalServiceTest::workstreamScopes()
{
    file(card("s-plain", "/work/a/app", 0, "Plain card"));
    file(card("s-ws", "/work/a/app", 1, "Workstream card"));
    file(card("s-tool", "/work/b/tool", 2, "Tool card"));
    // Membership is stored by session and not in the card, so assigning the session after filing
    // moves the card into the workstream.
    QVERIFY(m_store->assignSession("s-ws", QStringLiteral("ws-1"), base).ok());

    // Each caller sees its own workstream's cards, or the ones outside any.
    QCOMPARE(handles(m_service->perform(search("card")).text), QStringList{"s-plain"});
    // The caller is in the same repository as before; the workstream alone changes what it sees.
    QCOMPARE(handles(m_service->perform(search("card", std::nullopt, std::nullopt, "/work/a/app", "ws-1")).text),
             QStringList{"s-ws"});
    // Naming its own repository: outside workstreams it gets the plain cards...
    QCOMPARE(handles(m_service->perform(search("card", std::nullopt, "app")).text), QStringList{"s-plain"});
    // ...inside one it is refused, and its repository is not offered.
    QCOMPARE(m_service->perform(search("card", std::nullopt, "app", "/work/a/app", "ws-1")),
             MemoryRetrievalOutcome::failed("No cards for a repo matching \"app\".\nRepos with cards:\n  tool  1\n"
                                            "Pass one of these as `repo`, or omit it for your own."));
    // Reading follows the same border as searching, in both directions: a plain caller cannot read
    // the workstream's card, nor a workstream caller the plain one.
    QCOMPARE(m_service->perform(read("s-ws")), MemoryRetrievalOutcome::failed(noCard("s-ws")));
    QCOMPARE(m_service->perform(read("s-plain", "/work/a/app", "ws-1")), MemoryRetrievalOutcome::failed(noCard("s-plain")));
    QVERIFY(!m_service->perform(read("s-ws", "/work/a/app", "ws-1")).isError);
}

void MemoryRetrievalServiceTest::readReturnsTheFileVerbatim()
{
    MemoryCard filed = card("s-1", "/work/a/app", 0, "Login");
    filed.touchedFiles = {"src/login.cpp"};
    const auto row = file(filed);
    // The answer is the text of the file with nothing added around it, unlike a search answer.
    QCOMPARE(m_service->perform(read("s-1")), MemoryRetrievalOutcome::ok(QString::fromUtf8(test::readFile(row.filePath))));
    QVERIFY(m_service->perform(read("s-1")).text.contains("---\nsession: s-1\n"));
    QCOMPARE(m_service->perform(read("nobody")), MemoryRetrievalOutcome::failed(noCard("nobody")));
    QVERIFY(QFile::remove(row.filePath));
    // The row is still there, so the answer says the file could not be read and not that there is
    // no card.
    QCOMPARE(m_service->perform(read("s-1")), MemoryRetrievalOutcome::failed("The card file for session s-1 could not be read."));
}

void MemoryRetrievalServiceTest::readAcrossRepositories()
{
    const auto tool = file(card("s-tool", "/work/b/tool", 0, "Tool card"));
    file(card("s-ws-tool", "/work/b/tool", 1, "Tool card in a workstream"));
    QVERIFY(m_store->assignSession("s-ws-tool", QStringLiteral("ws-9"), base).ok());
    // A card a search by repo shows can be read from another repository.
    QVERIFY(handles(m_service->perform(search("card", std::nullopt, "tool")).text).contains("s-tool"));
    QCOMPARE(m_service->perform(read("s-tool")), MemoryRetrievalOutcome::ok(QString::fromUtf8(test::readFile(tool.filePath))));
    // Not when the card or the caller belongs to a workstream.
    QCOMPARE(m_service->perform(read("s-ws-tool")), MemoryRetrievalOutcome::failed(noCard("s-ws-tool")));
    // A caller inside a workstream gets no card from outside it, in this repository or another.
    QCOMPARE(m_service->perform(read("s-tool", "/work/a/app", "ws-1")), MemoryRetrievalOutcome::failed(noCard("s-tool")));
    // Even a shared workstream does not help: card and caller are both in ws-9, but their
    // repositories differ.
    QCOMPARE(m_service->perform(read("s-ws-tool", "/work/a/app", "ws-9")), MemoryRetrievalOutcome::failed(noCard("s-ws-tool")));
}

void MemoryRetrievalServiceTest::rewrittenCardIsReadAgain()
{
    MemoryCard filed = card("s-1", "/work/a/app", 0, "Card");
    filed.gotchas = "the cache is stale";
    const auto row = file(filed);
    // Fills the cache for this path. The narrative is the gotchas text alone, without heading or
    // front matter.
    QCOMPARE(m_service->narrative(row.filePath), QStringLiteral("the cache is stale"));
    // The word is nowhere in the card yet; it comes back as a hit with a score of zero. What tells
    // later on whether the file was read again is the excerpt, not the handle.
    QCOMPARE(handles(m_service->perform(search("zeppelin")).text), QStringList{"s-1"});
    QVERIFY(!m_service->perform(search("zeppelin")).text.contains("zeppelin airship"));

    // Same modification time: the cached narrative stands.
    struct stat before;
    // The times are noted before the rewrite, because writing the file changes its modification
    // time.
    QCOMPARE(::stat(QFile::encodeName(row.filePath).constData(), &before), 0);
    test::writeFile(row.filePath, QString::fromUtf8(test::readFile(row.filePath)).replace("the cache is stale", "a zeppelin airship").toUtf8());
    // utimensat() takes the access time first and the modification time second, both to the
    // nanosecond, so the old time is restored exactly.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(row.filePath).constData(), times, 0), 0);
    // The file now says something else, so the old text can come only from the cache.
    QCOMPARE(m_service->narrative(row.filePath), QStringLiteral("the cache is stale"));

    // A new modification time: read again.
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(row.filePath).constData(), later, 0), 0);
    QVERIFY(m_service->perform(search("zeppelin")).text.contains("a zeppelin airship"));
    // A file that cannot be read gives an empty narrative and not an error.
    QCOMPARE(m_service->narrative(m_folder->path() + "/missing.md"), QString());
}

void MemoryRetrievalServiceTest::keptDocumentsFollowTheStore()
{
    // Rows and documents are kept between searches while the file is
    // unchanged; a change through this store or another connection is seen
    // by the next search.
    file(card("s-1", "/work/a/app", 0, "First card"));
    // The steps run in order, each on what the one before left behind. The second changes nothing,
    // so its search can be answered from what was kept. The UPDATE touches only the row while the
    // file keeps its title, yet s-1 then overtakes the newer s-2: titles are taken from the row.
    // Once s-1 joins ws-1 and s-2 is deleted, the plain scope is empty.
    const struct {
        std::function<void()> change;
        const char* query;
        QStringList expected;
    } steps[] = {
        {[] {}, "card", {"s-1"}},
        {[] {}, "card", {"s-1"}},
        {[&] { file(card("s-2", "/work/a/app", 1, "Second card")); }, "card", {"s-2", "s-1"}},
        {[&] { QCOMPARE(test::runSql(database(), "UPDATE memory_cards SET title = 'Zeppelin' WHERE session_id = 's-1';"), QString()); },
         "zeppelin", {"s-1", "s-2"}},
        {[&] { QCOMPARE(test::runSql(database(), "INSERT INTO session_workstreams VALUES ('s-1', 'ws-1', 0);"), QString()); },
         "zeppelin", {"s-2"}},
        {[&] { QCOMPARE(test::runSql(database(), "DELETE FROM memory_cards WHERE session_id = 's-2';"), QString()); },
         "card", {}},
    };
    for (const auto& step : steps) {
        step.change();
        // Stops the test at the first step that differs, since the later ones build on it.
        QCOMPARE(handles(m_service->perform(search(step.query)).text), step.expected);
    }
    // The other scope was kept apart all along.
    QCOMPARE(handles(m_service->perform(search("card", std::nullopt, std::nullopt, "/work/a/app", "ws-1")).text),
             QStringList{"s-1"});
}

void MemoryRetrievalServiceTest::replacedFolderIsReadAgain()
{
    // The cards' folder moves away and another takes its path, holding the
    // same file names with new text and later times: the search reads the
    // new files, not the ones in the folder it checked before.
    const auto row = file(card("s-1", "/work/a/app", 0, "Card"));
    // These searches make the service look at the folder and keep the narrative, so there is
    // something outdated to hold on to.
    QCOMPARE(handles(m_service->perform(search("zeppelin")).text), QStringList{"s-1"});
    QVERIFY(!m_service->perform(search("zeppelin")).text.contains("moored"));
    const QString folder = QFileInfo(row.filePath).path();
    // A rename moves the folder itself along with its files; the one created next at the same path
    // is a different folder.
    QVERIFY(QDir().rename(folder, folder + "-away"));
    QVERIFY(QDir().mkpath(folder));
    // The old text is read from its new place and gets one more section, so only the file in the
    // new folder contains "moored".
    test::writeFile(row.filePath, QString::fromUtf8(test::readFile(folder + "-away/" + QFileInfo(row.filePath).fileName()))
                                      .append("\n## Gotchas\nthe zeppelin moored\n")
                                      .toUtf8());
    // The new file's time is set from the old one's plus five seconds. Both are written within
    // moments of each other, and their own times might not differ enough.
    struct stat moved;
    QCOMPARE(::stat(QFile::encodeName(folder + "-away/" + QFileInfo(row.filePath).fileName()).constData(), &moved), 0);
    const struct timespec later[2] = {moved.st_atim, {moved.st_mtim.tv_sec + 5, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(row.filePath).constData(), later, 0), 0);
    QVERIFY(m_service->perform(search("zeppelin")).text.contains("the zeppelin moored"));
}

void MemoryRetrievalServiceTest::storeFailuresAreErrors()
{
    file(card("s-1", "/work/a/app", 0, "Card"));
    // Makes queries on the cards fail while the database itself stays open and sound. The rows are
    // kept under the other name.
    QCOMPARE(test::runSql(database(), "ALTER TABLE memory_cards RENAME TO memory_cards_away;"), QString());
    // Runs on leaving the test, also when a check below returns early. Without it the next init()
    // would fail on the missing table, as the tests share one database.
    const auto restore = qScopeGuard([&] { QCOMPARE(test::runSql(database(), "ALTER TABLE memory_cards_away RENAME TO memory_cards;"), QString()); });

    // Each call accounts for a single warning, so it is repeated before each of the three
    // requests.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed: .*memory_cards"));
    const auto searched = m_service->perform(search("card"));
    QVERIFY(searched.isError);
    // The reason given by the store follows in the brackets; only the fixed beginning is compared.
    QVERIFY2(searched.text.startsWith("Orlo could not read its memory cards ("), qPrintable(searched.text));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed: .*memory_cards"));
    // Naming a repository needs the list of known ones, and a failure there has to surface as an
    // error as well.
    QVERIFY(m_service->perform(search("card", std::nullopt, "tool")).isError);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed: .*memory_cards"));
    const auto readOne = m_service->perform(read("s-1"));
    QVERIFY(readOne.isError);
    // The wording says that the lookup did not happen. "There is no card" would be a wrong answer
    // here, as the card exists.
    QVERIFY(readOne.text.contains("was not looked up"));
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MemoryRetrievalServiceTest)
#include "tst_MemoryRetrievalService.moc"
