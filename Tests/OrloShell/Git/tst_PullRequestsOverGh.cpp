#include "OrloShell/Git/GitHub.h"
#include "OrloShell/Review/ReviewLoad.h"
#include "Support/GitFixture.h"
#include "Support/GitHubStandIn.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;
using orlo::test::GitHubStandIn;

// The real gh (Debian's) against a loopback stand-in of GitHub's API: what a
// branch's pull request says, and the review a pull request gets.
class PullRequestsOverGhTest : public QObject {
    Q_OBJECT

    GitHubStandIn m_github;
    QTemporaryDir m_home;
    QMap<QByteArray, QByteArray> m_saved;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gh")).isEmpty())
            QFAIL("gh is not installed (run scripts/setup)");
        QVERIFY(m_github.listen());
        const QMap<QString, QString> environment = m_github.environment(m_home.path());
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
            // Must come before the overwrite. An unset variable is saved as an empty value, which
            // cleanup turns back into unsetting it.
            m_saved.insert(it.key().toUtf8(), qgetenv(it.key().toUtf8().constData()));
            qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
        }
    }

    void cleanupTestCase()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isEmpty())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

    // A branch with an upstream and an open pull request; a branch without
    // one has none.
    void aBranchsPullRequestWithItsChecks()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(!git.createBareUpstream(repo, QStringLiteral("upstream")).isEmpty());
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "f.txt", "f\n", "f"));
        QVERIFY(GitFixture::git(repo, {"push", "-q", "-u", "origin", "feat"}));
        m_github.setPullRequests({{12, QStringLiteral("Add login"), QStringLiteral("OPEN"), QStringLiteral("main"),
                                   QStringLiteral("feat"), QStringLiteral("FAILURE"), false}});

        // Two layers: the Result says whether asking worked, the optional inside it whether a pull
        // request was found. They are checked apart, since having no pull request is a valid
        // answer.
        const Result<std::optional<PRStatus>> read = GitHub::prStatus(repo, QStringLiteral("feat"));
        QVERIFY2(read, qPrintable(read.reason()));
        const std::optional<PRStatus> status = *read;
        QVERIFY2(status, qPrintable(m_github.unansweredQueries().join("\n----\n")));
        QCOMPARE(status->number, 12);
        QCOMPARE(status->title, QStringLiteral("Add login"));
        QCOMPARE(status->state, QStringLiteral("OPEN"));
        QCOMPARE(status->baseRefName, QStringLiteral("main"));
        QCOMPARE(status->headRefName, QStringLiteral("feat"));
        // Debian's gh 2.23 has no "pr checks --json": the checks read as none.
        QCOMPARE(status->checksState, ChecksState::none);
        QVERIFY(m_github.requests().first().headers.value("authorization").contains("standin-token"));

        // Pushed with an upstream just like feat, so that the empty answer comes from the lack of
        // a pull request and not of an upstream.
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "other"}));
        QVERIFY(GitFixture::git(repo, {"push", "-q", "-u", "origin", "other"}));
        QCOMPARE(*GitHub::prStatus(repo, QStringLiteral("other")), std::nullopt);
    }

    // The review of that pull request, whose base moved on after its head
    // branched and whose head lives only on the upstream.
    void aPullRequestsReviewFromItsMergeBase()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(!git.createBareUpstream(repo, QStringLiteral("upstream")).isEmpty());
        const QString other = git.path(QStringLiteral("other"));
        // A second clone makes the head commit, so repo can get it only through the upstream.
        QVERIFY(GitFixture::git(git.root(), {"clone", "-q", git.path("upstream.git"), other}));
        QVERIFY(GitFixture::git(other, {"checkout", "-q", "-b", "pr-head"}));
        QVERIFY(GitFixture::commitFile(other, "pr.txt", "pr\n", "pr change"));
        QVERIFY(GitFixture::git(other, {"push", "-q", "-u", "origin", "pr-head"}));
        // This commit is on repo's main but not in pr-head. Comparing the two tips directly would
        // list later.txt as well as pr.txt; from the merge base to the head just pr.txt differs.
        QVERIFY(GitFixture::commitFile(repo, "later.txt", "later\n", "base moved on"));
        // Brings the head into repo as origin/pr-head, with no local branch of that name.
        QVERIFY(GitFixture::git(repo, {"fetch", "-q", "origin"}));
        m_github.setPullRequests({{7, QStringLiteral("Add pr.txt"), QStringLiteral("OPEN"), QStringLiteral("main"),
                                   QStringLiteral("pr-head"), QString(), false}});
        // The cache asks gh from a checkout of the head branch.
        const Result<std::optional<PRStatus>> read = GitHub::prStatus(other, QStringLiteral("pr-head"));
        QVERIFY2(read, qPrintable(read.reason()));
        const std::optional<PRStatus> pr = *read;
        QVERIFY2(pr, qPrintable(m_github.unansweredQueries().join("\n----\n")));
        QCOMPARE(pr->checksState, ChecksState::none);

        // The review runs in repo, where the head is no local branch, with the status that was
        // read from the other clone.
        const ReviewLoad::Output out = ReviewLoad::run({{repo, QStringLiteral("pr-head"), std::nullopt}, pr, std::nullopt,
                                                        false, DiffLayout::sideBySide},
                                                       ReviewGitFacts::live(), {});
        QVERIFY(!out.failed);
        QCOMPARE(out.batch.label(), QStringLiteral("#7 Add pr.txt"));
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().path, QStringLiteral("pr.txt"));
    }
};

QTEST_GUILESS_MAIN(PullRequestsOverGhTest)
#include "tst_PullRequestsOverGh.moc"
