/*
 * Checks how a review of a branch is loaded, narrowed to what is new and marked as read, over a
 * real intent store and, except in the first test, real git repositories. Git runs off the main
 * thread, so a test starts a load and then spins the event loop until that target stops loading.
 * Marks and verdicts go through the model into the store, and the watermark drawn from those
 * records is where the next diff begins. A stub renderer turns a result into a short string that
 * can be compared as text.
 */
#include "OrloCore/Intent/IntentModel.h"
#include "OrloShell/Review/ReviewModel.h"
#include "Support/GitFixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// The page string carries the label, the number of files and the layout, so a test can tell which
// load published it: feat with one file side by side gives "page feat 1 sideBySide".
ReviewPageRenderer renderer()
{
    return {[](const QList<DiffFile>& files, const QString& label, const QString&, DiffLayout layout) {
                return QStringLiteral("page %1 %2 %3").arg(label).arg(files.size()).arg(rawValue(layout));
            },
            [](const QString& label) { return QStringLiteral("empty ") + label; },
            [](const QString& message) { return QStringLiteral("error ") + message; }};
}

// A real intent store in a file and the model over it.
struct Fixture {
    // Members are destroyed in reverse order, so the model goes before the IntentModel it holds by
    // raw pointer, and the directory with the database file goes last.
    QTemporaryDir dir;
    std::shared_ptr<IntentStore> store;
    std::unique_ptr<IntentModel> intents;
    std::unique_ptr<ReviewModel> model;

    Fixture()
    {
        IntentStoreError error;
        store = IntentStore::open(dir.filePath(QStringLiteral("index.sqlite3")), error);
        intents = std::make_unique<IntentModel>(store);
        model = std::make_unique<ReviewModel>(store, intents.get(), dir.filePath(QStringLiteral("support")));
        model->renderer = renderer();
    }

    // Loads and waits for the result.
    bool load(const ReviewTarget& target, bool force = true, DiffLayout layout = DiffLayout::sideBySide)
    {
        model->load(target, force, layout);
        // Relies on load() setting isLoading before it returns; otherwise the wait would end at
        // once on the old state. Gives false if the load is still running after 20 seconds.
        return QTest::qWaitFor([&] { return !model->state(target).isLoading; }, 20000);
    }
};

QStringList paths(const QList<DiffFile>& files)
{
    QStringList out;
    for (const DiffFile& file : files)
        out << file.path;
    return out;
}

QString head(const QString& repo, const QString& rev)
{
    return GitFixture::gitOutput(repo, {"rev-parse", rev});
}

} // namespace

class ReviewModelTest : public QObject {
    Q_OBJECT

private slots:
    // Where the user last stood on a branch: the newer of the last review
    // and the last read (or skip), each only for its own branch.
    void theWatermarkIsTheNewerOfReviewAndRead()
    {
        IntentStoreError error;
        std::shared_ptr<IntentStore> store = IntentStore::open(":memory:", error);
        QVERIFY(store);
        IntentModel intents(store);
        ReviewModel model(store, &intents, QString());
        const ReviewTarget target{"/repo", "feature", std::nullopt};
        QCOMPARE(model.watermark(target), std::nullopt);

        const QDateTime t = QDateTime::fromString("2026-12-14T09:00:00Z", Qt::ISODate);
        QVERIFY(store->recordReview({"/repo", "feature", ReviewVerdict::accept, "aaa", std::nullopt, t}).ok());
        // The review of the other branch is a minute newer, so "zzz" would win below if records
        // were not kept apart by branch.
        QVERIFY(store->recordReview({"/repo", "other", ReviewVerdict::accept, "zzz", std::nullopt, t.addSecs(60)}).ok());
        QSignalSpy changed(&model, &ReviewModel::recordsChanged);
        // The records above went straight into the store, so the model knows nothing of them until
        // it reloads.
        model.reload();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.watermark(target), std::optional<QString>("aaa"));

        // One minute before the review of "aaa". The reload still signals, because a record was
        // added even though the watermark stays the same.
        QVERIFY(store->recordRead({"/repo", "feature", "bbb", t.addSecs(-60), false}).ok());
        model.reload();
        QCOMPARE(model.watermark(target), std::optional<QString>("aaa")); // the read is older

        model.recordSkip("/repo", "feature", "ccc"); // now
        // A skip made through the model counts at once, without a reload.
        QCOMPARE(model.watermark(target), std::optional<QString>("ccc"));
        model.reload();
        // One signal each for the first reload, the reload with the older read, and the skip,
        // which makes 3; the last reload adds none.
        QCOMPARE(changed.count(), 3); // nothing new: no signal
    }

    // Reading every file writes a read record; the next review shows only the
    // new commit; the whole batch shows earlier reads as stale; only the
    // user's own mark is taken away; accepting records the loaded commit.
    void readingThroughMovesTheWatermark()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "a.txt", "a\n", "a") && GitFixture::commitFile(repo, "b.txt", "b\n", "b"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        Fixture f;
        const ReviewTarget target{repo, "feat", std::nullopt};
        QVERIFY(f.load(target));
        // Kept as a reference across the later loads, so the checks below depend on the model
        // updating this target's state in place.
        const ReviewState& s = f.model->state(target);
        QCOMPARE(paths(s.files), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(s.loadedSha, std::optional(head(repo, "feat")));
        // With no watermark yet the diff already is the whole batch, so there is nothing to switch
        // between.
        QVERIFY(!s.offersWholeBatchToggle());
        QCOMPARE(f.model->watermark(target), std::nullopt);

        // A mark shows at once and is stored right after.
        f.model->markSeen("a.txt", target);
        // One file seen out of two, none stale.
        QCOMPARE(s.progress(), (ReviewProgress::Summary{1, 2, 0}));
        QTRY_COMPARE(f.store->fileReviews(repo, "feat")->size(), 1);
        // Only one of the two files is marked, so no read of the branch is recorded yet.
        QVERIFY(f.model->reads().isEmpty());
        f.model->markSeen("b.txt", target);
        // The second mark completes the set, which writes the read record at the loaded commit and
        // so moves the watermark there.
        QTRY_COMPARE(f.model->watermark(target), std::optional(head(repo, "feat")));

        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "c.txt", "c\n", "c"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        QVERIFY(f.load(target));
        // The diff now starts at the watermark, so a.txt and b.txt drop out.
        QCOMPARE(paths(s.files), QStringList{"c.txt"});
        QVERIFY(s.offersWholeBatchToggle());
        // Three files with one added line each and nothing removed, counted over the whole batch
        // although only c.txt is shown.
        QCOMPARE(s.wholeBatchSize, (std::optional(BranchDiffStat{3, 0, 3})));

        f.model->setWholeBatch(target, true);
        QVERIFY(f.load(target));
        QCOMPARE(paths(s.files), (QStringList{"a.txt", "b.txt", "c.txt"}));
        // The marks on a.txt and b.txt were made at the earlier commit and count as stale, and
        // c.txt has none: 0 seen, 3 files, 2 stale.
        QCOMPARE(s.progress(), (ReviewProgress::Summary{0, 3, 2}));
        QVERIFY(s.offersWholeBatchToggle());

        // A reviewer's coverage of a.txt stays when the user unmarks it.
        QVERIFY(f.store->recordFileReview({repo, "feat", "a.txt", "abc", "codex", QDateTime::currentDateTimeUtc()}).ok());
        f.model->unmarkSeen("a.txt", target);
        // Of three records (the user's on a.txt and b.txt, codex's on a.txt) only the user's on
        // a.txt is gone. What codex covered does not count as read by the user, so a.txt is
        // unseen.
        QCOMPARE(s.fileRecords.size(), 2);
        QCOMPARE(ReviewProgress::state(s.files[0], s.fileRecords, s.loadedSha), ReviewProgress::FileState::unseen);

        f.model->recordVerdict(ReviewVerdict::accept, target);
        QCOMPARE(f.model->latestReview(repo, "feat")->reviewedSha, head(repo, "feat"));
        QCOMPARE(f.model->watermark(target), std::optional(head(repo, "feat")));
    }

    // Two pages on two branches of one repository: each keeps its own diff,
    // and a mark lands at its own page's commit.
    void twoPagesKeepTheirOwnReview()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        for (const QString& branch : QStringList{"one", "two"}) {
            // Both branches start from main; if two started from one, its diff would hold one.txt
            // as well.
            QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", branch, "main"}));
            QVERIFY(GitFixture::commitFile(repo, branch + ".txt", branch.toUtf8(), branch));
        }
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        Fixture f;
        const ReviewTarget one{repo, "one", std::nullopt};
        const ReviewTarget two{repo, "two", std::nullopt};
        QVERIFY(f.load(one) && f.load(two));
        QCOMPARE(paths(f.model->state(one).files), QStringList{"one.txt"});
        QCOMPARE(paths(f.model->state(two).files), QStringList{"two.txt"});
        f.model->markSeen("one.txt", one);
        QTRY_COMPARE(f.store->fileReviews(repo, "one")->size(), 1);
        const auto records = f.store->fileReviews(repo, "one");
        QVERIFY(records && records->size() == 1);
        // Branch two was loaded last, so a mark that used the latest load instead of its own
        // target's would carry the wrong commit.
        QCOMPARE(records->first().seenSha, head(repo, "one"));
        QVERIFY(f.model->state(two).fileRecords.isEmpty());
        QVERIFY(f.model->state(two).progress().seen == 0);
    }

    // Git runs only off the main thread, and a load that a later one of the
    // same target overtook publishes nothing.
    void anOvertakenLoadPublishesNothing()
    {
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("repo"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "feat"}));
        QVERIFY(GitFixture::commitFile(repo, "a.txt", "a\n", "a"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "main"}));
        Fixture f;
        // Atomic because the wrapped git calls add to it from worker threads.
        std::atomic<int> onMainThread = 0;
        const ReviewGitFacts live = ReviewGitFacts::live();
        ReviewGitFacts watched = live;
        QThread* main = QThread::currentThread();
        watched.currentBranch = [=, &onMainThread](const QString& r) {
            // The comparison adds 1 only when the call runs on the main thread, so the total must
            // stay 0.
            onMainThread += QThread::currentThread() == main;
            return live.currentBranch(r);
        };
        watched.patch = [=, &onMainThread](const QString& c, const QString& b, const std::optional<QString>& t) {
            onMainThread += QThread::currentThread() == main;
            return live.patch(c, b, t);
        };
        f.model->git = watched;
        // The inline load is held at its rendering until the later load published.
        auto firstMayFinish = std::make_shared<QSemaphore>();
        // A copy of the plain renderer for the wrapper to call; going through the model's own
        // renderer would call the wrapper again without end.
        const ReviewPageRenderer plain = renderer();
        f.model->renderer.page = [plain, firstMayFinish](const QList<DiffFile>& files, const QString& label, const QString& root,
                                                         DiffLayout layout) {
            // Only the first load asks for the inline layout, so the later one passes straight
            // through.
            if (layout == DiffLayout::inlineLayout)
                firstMayFinish->acquire();
            return plain.page(files, label, root, layout);
        };
        const ReviewTarget target{repo, "feat", std::nullopt};
        f.model->load(target, true, DiffLayout::inlineLayout);
        // The result is kept and checked after the release, because a failing QVERIFY returns from
        // the test and would leave the first load blocked on the semaphore.
        const bool loaded = f.load(target, true, DiffLayout::sideBySide);
        firstMayFinish->release();
        QVERIFY(loaded);
        QCOMPARE(*f.model->state(target).html, QStringLiteral("page feat 1 sideBySide"));
        // Gives the released load time to finish and deliver its result; the page must still be
        // the side by side one.
        QTest::qWait(300);
        QCOMPARE(*f.model->state(target).html, QStringLiteral("page feat 1 sideBySide"));
        QCOMPARE(onMainThread.load(), 0);
        // An unforced load of a shown target does nothing.
        f.model->load(target, false, DiffLayout::inlineLayout);
        // A load that had started would show isLoading at once, so no wait is needed here.
        QVERIFY(!f.model->state(target).isLoading);
    }
};

// Runs the tests under a QCoreApplication, which gives the waits an event loop without needing a
// display.
QTEST_GUILESS_MAIN(ReviewModelTest)
#include "tst_ReviewModel.moc"
