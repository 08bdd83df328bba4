#include "OrloCore/Intent/IntentModel.h"
#include "OrloShell/Review/ReviewModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace orlo;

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
        QVERIFY(store->recordReview({"/repo", "other", ReviewVerdict::accept, "zzz", std::nullopt, t.addSecs(60)}).ok());
        QSignalSpy changed(&model, &ReviewModel::recordsChanged);
        model.reload();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.watermark(target), std::optional<QString>("aaa"));

        QVERIFY(store->recordRead({"/repo", "feature", "bbb", t.addSecs(-60), false}).ok());
        model.reload();
        QCOMPARE(model.watermark(target), std::optional<QString>("aaa")); // the read is older

        model.recordSkip("/repo", "feature", "ccc"); // now
        QCOMPARE(model.watermark(target), std::optional<QString>("ccc"));
        model.reload();
        QCOMPARE(changed.count(), 3); // nothing new: no signal
    }
};

QTEST_GUILESS_MAIN(ReviewModelTest)
#include "tst_ReviewModel.moc"
