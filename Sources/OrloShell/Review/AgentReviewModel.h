#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Review/FindingStream.h"
#include "OrloCore/Review/LadderProgress.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "OrloCore/Review/SynthesisState.h"
#include "OrloShell/Companions/UtilityAgentService.h"
#include "OrloShell/Review/ReviewGitFacts.h"
#include "OrloShell/Review/ReviewTargetEntries.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class FindingsWatcher;
class ReviewModel;
class SerialQueue;

// One walk through a second opinion's findings: the stream, the user's notes
// for its run, the finding the user is on, and the synthesis pass.
struct AgentReviewWalk {
    std::optional<FindingStream> stream;
    // From load() until the findings file's first read arrives (read off the
    // main thread): no stream yet says nothing about the file.
    bool isReading = false;
    QList<FindingNote> notes;
    // The last note or decision that did not reach the store (it is taken
    // back) and why; none once a later one is stored.
    struct WriteFailure {
        FindingNote note;
        QString reason;
        bool operator==(const WriteFailure&) const = default;
    };
    std::optional<WriteFailure> writeFailure;
    std::optional<QString> currentId;
    SynthesisState::RunState synthesisRun;
    // The paths of the files of the diff under review.
    QSet<QString> knownPaths;

    // The rungs of the stream, the notes and the current finding.
    QList<LadderProgress::Rung> rungs() const;
    // Every rung once, those about files in the diff first.
    QList<LadderProgress::Rung> walkOrder() const;
    std::optional<LadderProgress::Rung> current() const;
    std::optional<QString> nextUndecided() const;
    qsizetype undecidedCount() const;
    bool isWalkComplete() const;

    // All of the above at once, for a view that reads them together.
    struct Overview {
        QList<LadderProgress::Rung> rungs;
        std::optional<LadderProgress::Rung> current;
        std::optional<QString> nextUndecided;
        qsizetype undecidedCount = 0;
        bool isWalkComplete = false;
    };
    Overview overview() const;

private:
    friend class AgentReviewModel;
    // The rungs reckoned afresh from the fields above, their walk order
    // afresh from the known paths, and the rungs of one finding restated.
    // The model keeps them as it changes the fields: a decision or a move
    // restates only its findings' rungs, where a walk holds thousands and is
    // read at every redraw.
    void reckon();
    void reorder();
    void restate(const QString& findingId);
    std::optional<qsizetype> placeInOrder(const QString& findingId) const;

    QList<LadderProgress::Rung> m_rungs;
    // Each finding id's rungs, in ladder order.
    QHash<QString, QList<qsizetype>> m_places;
    // The walk order as places in the rungs, and each rung's place in it.
    QList<qsizetype> m_order;
    QList<qsizetype> m_orderOf;
};

// The model behind the agent review pages: for each target a page shows, it
// follows the branch's findings (the hand-off file while the reviewer is at
// work, the kept copy once it ended), keeps the walk, records each decision
// and note in the intent store, and runs the synthesis pass. One instance for
// the life of the application, on the main thread.
//
// A decision shows at once; the store's write (which waits for the disk)
// follows on a thread of the model's own, in the order they were taken. A
// failed write takes its note back and says why. The model's destruction
// waits for the writes still queued.
class AgentReviewModel : public QObject {
    Q_OBJECT

public:
    AgentReviewModel(std::shared_ptr<IntentStore> store, QPointer<ReviewModel> reviews, QString supportDir,
                     QObject* parent = nullptr);
    ~AgentReviewModel() override;

    ReviewGitFacts git = ReviewGitFacts::live();
    UtilityAgentService agents = UtilityAgentService::standard();
    std::function<Result<QString>()> temporaryRoot;

    // The target's walk; an empty one for a target never loaded.
    const AgentReviewWalk& walk(const ReviewTarget& target) const;
    // Follows the target's findings; a target already loaded keeps its walk.
    void load(const ReviewTarget& target);
    void retain(const ReviewTarget& target);
    void release(const ReviewTarget& target);

    void setKnownPaths(const ReviewTarget& target, const QSet<QString>& paths);
    void setCurrentId(const ReviewTarget& target, const std::optional<QString>& findingId);
    // The text of the finding's first note; empty without one.
    QString note(const ReviewTarget& target, const QString& findingId) const;
    // Stores (or, when not recordable, deletes) the finding's note: the walk
    // holds it at once, the store once the queued write has run.
    void write(const ReviewTarget& target, const QString& text, std::optional<FindingDisposition> disposition,
               const QString& findingId);
    // Starts the synthesis when the target has a worktree, a stream with
    // findings is loaded and no pass runs.
    void startSynthesis(const ReviewTarget& target, AgentID agentId, const std::optional<QString>& configDir,
                        const std::optional<QString>& model);

signals:
    void walkChanged(const orlo::ReviewTarget& target);

private:
    struct Entry;
    Entry& entry(const ReviewTarget& target);
    Entry* existing(const ReviewTarget& target) const;
    void watch(Entry& entry);
    void received(const ReviewTarget& target, const QString& path, const std::optional<FindingStream>& stream);
    void reloadNotes(Entry& entry);
    void written(const ReviewTarget& target, const FindingNote& note, const Status& status);

    std::shared_ptr<IntentStore> m_store;
    QPointer<ReviewModel> m_reviews;
    QString m_supportDir;
    ReviewTargetEntries<Entry> m_entries;
    // The store's writes, one at a time and in order.
    std::unique_ptr<SerialQueue> m_writes;
};

} // namespace orlo
