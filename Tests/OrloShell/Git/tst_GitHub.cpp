/*
 * Checks which gh commands are run for pull requests and how their answers are turned into
 * PRStatus values. A script named gh is put first in PATH; tests write its answers into a state
 * folder with answer or answerWithFile, call GitHub, and read the recorded runs back with calls.
 * The repository is built once in initTestCase and shared, while init empties the state folder
 * before each test and data row. Where no run is expected, a usable answer is often prepared
 * anyway, so that a wrong call would show in the result too.
 */
#include "OrloShell/Git/GitHub.h"

#include "Support/GitFixture.h"

#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// The build has to define the macro as a quoted string, since it is joined with the literal next
// to it at compile time.
const QString dataDir = QStringLiteral(ORLO_TEST_DATA_DIR "/Git/gh");
// Passed to gh as one argument and compared as such, so the order of the fields matters. The view
// and both lists ask for the same ones.
const QString viewFields = QStringLiteral("number,title,state,baseRefName,headRefName");

// One recorded run of gh: the folder it was started in and its arguments without the program name.
struct Call {
    QString cwd;
    QStringList arguments;
};

} // namespace

// gh cannot reach a network here: a small script placed first on the search
// path stands in for it and answers with recorded JSON.
class GitHubTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase, so it outlives the single tests.
    GitFixture* m_fixture = nullptr;
    QString m_repo;
    // The folder with the prepared answers and the log of calls; the script is told of it through
    // FAKE_GH_DIR.
    QString m_state;
    QByteArray m_savedPath;

    // Prepares the output and exit status for one kind of request: "view", "checks", "authored" or
    // "review". A second call with the same key replaces the first answer, which listFailures
    // relies on.
    void answer(const QString& key, const QByteArray& json, int status = 0)
    {
        QVERIFY(GitFixture::writeFile(m_state, key + ".json", json));
        QVERIFY(GitFixture::writeFile(m_state, key + ".status", QByteArray::number(status)));
    }

    void answerWithFile(const QString& key, const QString& file, int status = 0)
    {
        QFile recorded(dataDir + "/" + file);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        answer(key, recorded.readAll(), status);
    }

    // Rebuilds the runs from the log, where a "cwd " line opens a record, "arg " lines fill it and
    // "end" completes it. Both prefixes are four characters long, hence mid(4). Without a log the
    // list is empty, which means that gh was not started.
    QList<Call> calls() const
    {
        QList<Call> result;
        QFile log(m_state + "/calls.log");
        if (!log.open(QIODevice::ReadOnly))
            return result;
        Call current;
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("cwd "))
                current = Call{line.mid(4), {}};
            else if (line.startsWith("arg "))
                current.arguments.append(line.mid(4));
            else if (line == "end")
                result.append(current);
        }
        return result;
    }

    // The pull request recorded in view.json, which is also the first one of authored.json. Only
    // the state of the checks differs between the tests.
    static PRStatus loginPR(ChecksState checks)
    {
        return PRStatus{42, "Add the login page", "OPEN", checks, std::nullopt, "main", "feature/login", false};
    }

private slots:
    void initTestCase()
    {
        m_fixture = new GitFixture;
        m_repo = m_fixture->createRepository("repo");
        QVERIFY(!m_repo.isEmpty());
        QVERIFY(!m_fixture->createBareUpstream(m_repo, "upstream").isEmpty());
        QVERIFY(GitFixture::git(m_repo, {"checkout", "-q", "-b", "feature/login"}));
        QVERIFY(GitFixture::commitFile(m_repo, "login.txt", "login\n", "Login page"));
        // -u makes origin's branch the upstream of feature/login, which prStatus needs before it
        // asks gh.
        QVERIFY(GitFixture::git(m_repo, {"push", "-q", "-u", "origin", "feature/login"}));
        // Created from a local branch, so git sets no upstream for it.
        QVERIFY(GitFixture::git(m_repo, {"branch", "local-only"}));

        const QString bin = m_fixture->path("bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(dataDir + "/gh", bin + "/gh"));
        // Sets the executable bit itself, so the test does not depend on the permissions of the
        // copied data file.
        QVERIFY(QFile::setPermissions(bin + "/gh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_savedPath = qgetenv("PATH");
        // The system folders stay in the path because git is still needed.
        qputenv("PATH", (bin + ":/usr/bin:/bin").toLocal8Bit());
        m_state = m_fixture->path("gh-state");
        qputenv("FAKE_GH_DIR", m_state.toLocal8Bit());
    }

    void cleanupTestCase()
    {
        qputenv("PATH", m_savedPath);
        delete m_fixture;
    }

    void init()
    {
        QDir(m_state).removeRecursively();
        QVERIFY(QDir().mkpath(m_state));
    }

    void branchWithoutUpstreamStartsNoGh()
    {
        answerWithFile("view", "view.json");
        // The outer * takes the value out of the Result, so this is a successful answer that says
        // there is no pull request. view.json is ready, so the result and the empty log both show
        // that gh was not asked.
        QCOMPARE(*GitHub::prStatus(m_repo, "local-only"), std::nullopt);
        QCOMPARE(calls().size(), 0);
    }

    void branchWithoutPullRequest()
    {
        // A failing view means that there is no pull request, not an error, and the checks are
        // then not asked for.
        answer("view", "", 1);
        QCOMPARE(*GitHub::prStatus(m_repo, "feature/login"), std::nullopt);
        QCOMPARE(calls().size(), 1);
    }

    void checks_data()
    {
        QTest::addColumn<QByteArray>("checks");
        QTest::addColumn<int>("status");
        QTest::addColumn<ChecksState>("expected");
        // The output is used although the exit status is not 0, here and in the next row.
        QTest::newRow("pass and pending") << QByteArray(R"([{"bucket":"pass"},{"bucket":"pending"}])") << 8
                                          << ChecksState::pending;
        // One failed check outweighs those still pending, wherever it stands in the array.
        QTest::newRow("fail and pending") << QByteArray(R"([{"bucket":"pending"},{"bucket":"fail","name":"ci"}])") << 1
                                          << ChecksState::failing;
        QTest::newRow("pass and skipping") << QByteArray(R"([{"bucket":"pass"},{"bucket":"skipping"}])") << 0
                                           << ChecksState::passing;
        QTest::newRow("empty array") << QByteArray("[]") << 0 << ChecksState::none;
        QTest::newRow("not json") << QByteArray("no checks reported on the 'feature/login' branch") << 1
                                  << ChecksState::none;
        // A single row that cannot be read voids the whole answer: the result is none, even though
        // the other row says fail.
        QTest::newRow("row without bucket") << QByteArray(R"([{"bucket":"fail"},{"name":"x"}])") << 0
                                            << ChecksState::none;
        QTest::newRow("bucket of another type") << QByteArray(R"([{"bucket":1}])") << 0 << ChecksState::none;
        QTest::newRow("an object, not an array") << QByteArray(R"({"bucket":"fail"})") << 0 << ChecksState::none;
    }

    void checks()
    {
        QFETCH(QByteArray, checks);
        QFETCH(int, status);
        QFETCH(ChecksState, expected);
        answerWithFile("view", "view.json");
        answer("checks", checks, status);
        QCOMPARE(*GitHub::prStatus(m_repo, "feature/login"), std::optional<PRStatus>(loginPR(expected)));

        const QList<Call> made = calls();
        // Two runs, the view first. Both put "--" before the branch, which ends the options, so
        // what follows is taken as a plain argument.
        QCOMPARE(made.size(), 2);
        QCOMPARE(made.at(0).cwd, m_repo);
        QCOMPARE(made.at(0).arguments, (QStringList{"pr", "view", "--json", viewFields, "--", "feature/login"}));
        QCOMPARE(made.at(1).arguments, (QStringList{"pr", "checks", "--json", "bucket", "--", "feature/login"}));
    }

    void viewThatDoesNotDecode_data()
    {
        QTest::addColumn<QByteArray>("view");
        QFile recorded(dataDir + "/view-number-as-text.json");
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QTest::newRow("number as text") << recorded.readAll();
        QTest::newRow("missing title") << QByteArray(R"({"baseRefName":"main","headRefName":"h","number":1,"state":"OPEN"})");
        // 1.5 is refused and not cut down to 1.
        QTest::newRow("fractional number")
            << QByteArray(R"({"baseRefName":"main","headRefName":"h","number":1.5,"state":"OPEN","title":"t"})");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("empty") << QByteArray();
    }

    void viewThatDoesNotDecode()
    {
        QFETCH(QByteArray, view);
        answer("view", view);
        // Prepared so that a run for the checks would succeed. The single recorded call shows that
        // an unreadable view ends the request.
        answer("checks", R"([{"bucket":"pass"}])");
        QCOMPARE(*GitHub::prStatus(m_repo, "feature/login"), std::nullopt);
        QCOMPARE(calls().size(), 1);
    }

    // A branch name from data never becomes an option of git or gh.
    void branchesThatAreNotBranchNames_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::newRow("long option") << "--repo=attacker/repo";
        QTest::newRow("short option") << "-R";
        // git allows no ".." in a ref name, as it marks a range of commits.
        QTest::newRow("not a ref name") << "a..b";
        QTest::newRow("empty") << "";
    }

    void branchesThatAreNotBranchNames()
    {
        QFETCH(QString, branch);
        answerWithFile("view", "view.json");
        QCOMPARE(*GitHub::prStatus(m_repo, branch), std::nullopt);
        QCOMPARE(calls().size(), 0);
    }

    void lists()
    {
        answerWithFile("authored", "authored.json");
        answerWithFile("review", "review.json");
        const QList<PRStatus> authored = *GitHub::authoredPRs(m_repo);
        QCOMPARE(authored.size(), 2);
        // Lists do not ask for checks, so the state is none, and the two recorded calls below
        // confirm it.
        QCOMPARE(authored.at(0), loginPR(ChecksState::none));
        QCOMPARE(authored.at(1),
                 (PRStatus{44, "Fix: crash on start", "OPEN", ChecksState::none, std::nullopt, "release", "fix/crash", false}));

        const QList<PRStatus> review = *GitHub::reviewRequestedPRs(m_repo);
        // The last field is true only here: it marks a pull request that came from the review
        // request search.
        QCOMPARE(review,
                 (QList<PRStatus>{{7, "Update the docs", "OPEN", ChecksState::none, std::nullopt, "main", "docs", true}}));

        const QList<Call> made = calls();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made.at(0).arguments,
                 (QStringList{"pr", "list", "--author", "@me", "--state", "open", "--json", viewFields}));
        QCOMPARE(made.at(1).arguments, (QStringList{"pr", "list", "--search", "review-requested:@me", "--state", "open",
                                                    "--json", viewFields}));
    }

    // A failed ask is never an empty list: an error status or an answer
    // that is no list fails; an empty list is an answer.
    void listFailures()
    {
        // The JSON is valid, so the exit status alone has to make this fail. For the checks of a
        // single pull request a status other than 0 is tolerated.
        answerWithFile("authored", "authored.json", 1);
        QVERIFY(!GitHub::authoredPRs(m_repo));
        answer("review", R"({"number":1})");
        QVERIFY(!GitHub::reviewRequestedPRs(m_repo));
        answer("review", "garbage");
        QVERIFY(!GitHub::reviewRequestedPRs(m_repo));
        answer("review", "[]");
        QCOMPARE(*GitHub::reviewRequestedPRs(m_repo), QList<PRStatus>());
    }

    void emptyRepositoryPathStartsNoGh()
    {
        answerWithFile("authored", "authored.json");
        const QString saved = QDir::currentPath();
        // A process started without a working directory runs in the current one. Making that a
        // real repository means that a run of gh would succeed there and be noticed.
        QVERIFY(QDir::setCurrent(m_repo));
        const Result<QList<PRStatus>> authored = GitHub::authoredPRs(QString());
        // The directory is put back before the checks, because a failing one returns from the
        // test.
        QVERIFY(QDir::setCurrent(saved));
        QVERIFY(!authored);
        QCOMPARE(calls().size(), 0);
    }

    void missingGhFailsLikeAnyCommand()
    {
        const QByteArray path = qgetenv("PATH");
        // Neither gh nor git can be found now. The list reports a failure, while prStatus still
        // gives a value that says there is no pull request; taking it with * relies on that.
        qputenv("PATH", "/nonexistent");
        const Result<QList<PRStatus>> authored = GitHub::authoredPRs(m_repo);
        const auto status = *GitHub::prStatus(m_repo, "feature/login");
        // Restored before the first check, so that a failure here does not leave later tests
        // without git.
        qputenv("PATH", path);
        QVERIFY(!authored);
        QCOMPARE(status, std::nullopt);
        QCOMPARE(calls().size(), 0);
    }
};

QTEST_GUILESS_MAIN(GitHubTest)
#include "tst_GitHub.moc"
