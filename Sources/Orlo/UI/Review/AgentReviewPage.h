#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Review/LadderProgress.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "OrloShell/Review/AgentReviewModel.h"
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloShell/Review/ReviewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orlo {

class ConfidenceMeter;
class DiffExcerptView;
class PriorityChip;
class ReviewLadder;
class ReviewSpinner;
class ReviewSynthesis;

struct AgentReviewPageContext {
    ReviewTarget target;
    QPointer<AgentReviewModel> model;
    // Gives the branch's loaded diff, which the zoom reads.
    QPointer<ReviewModel> reviews;
    QPointer<ReviewLayoutPrefsStore> layoutPrefs;
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;
    std::optional<QString> modelId;
    std::function<void()> onClose;
    std::function<void(const QString&)> onCopy;
    // Records the instruction as the thread's next step; a failure is shown.
    std::function<Status(const QString&)> onAddAsNext;
    std::function<void(const QString&)> onDispatch;
};

// The walk through a second opinion's findings, one at a time: the ladder on
// the right, and on the left the current finding's claim, the diff around
// it, the reviewer's reasoning and the decision (keep it on the worklist, or
// dismiss it with a reason), and at the bottom the pass that turns every
// decision into one instruction. Ctrl+Return adds to the worklist and moves
// on, or moves to the next undecided finding.
class AgentReviewPage : public QWidget {
    Q_OBJECT

public:
    explicit AgentReviewPage(AgentReviewPageContext context, QWidget* parent = nullptr);
    ~AgentReviewPage() override;

    const ReviewTarget& target() const { return m_context.target; }
    void setTarget(const ReviewTarget& target);

    // The note being typed and the finding it belongs to.
    QString draft() const { return m_draft; }
    std::optional<QString> draftId() const { return m_draftId; }
    QString progressText() const;
    QString unreadableText() const;
    QString errorText() const;
    ReviewLadder* ladder() const { return m_ladder; }
    ReviewSynthesis* synthesis() const { return m_synthesis; }
    QPlainTextEdit* noteEditor() const { return m_editor; }

    // "path" or "path:line".
    static QString anchorLabel(const QString& path, std::optional<qint64> line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildCard(const AgentReviewWalk::Overview& overview);
    // The card's lasting widgets, made with the first card.
    void makeCard();
    // The decided card's row and note, made anew for each such card.
    void makeSettled(FindingDisposition decided, const QString& note, bool hasNextUndecided);
    void refreshDismiss();
    // Lays out now what a decision or a move changed, from the excerpt's
    // lines to the page (the levels between them: layoutDepth).
    void settleLayouts();
    static constexpr int layoutDepth = 8;
    void settle(FindingDisposition disposition, const QString& findingId);
    void commitDraft();
    void loadDraft();
    void pressCommandReturn();
    QSet<QString> knownPaths() const;

    AgentReviewPageContext m_context;
    QString m_draft;
    std::optional<QString> m_draftId;
    std::optional<QString> m_shownCurrentId;
    QString m_cardKey;
    std::optional<AgentReviewWalk::WriteFailure> m_shownWriteFailure;
    // Set while a decision writes and moves on: the page redraws after both.
    bool m_holdRefresh = false;

    QLabel* m_progress;
    ReviewSpinner* m_progressSpinner;
    QLabel* m_unreadable;
    QLabel* m_error;
    QStackedWidget* m_main;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    ReviewSpinner* m_emptySpinner;
    QWidget* m_cardHolder;
    QVBoxLayout* m_cardColumn;
    // The card of the current finding: its claim (or why there is no
    // excerpt), the excerpt, and the rest. Its widgets stay from card to
    // card, showing each card's finding: making them anew took much of a
    // decision's time.
    QWidget* m_card = nullptr;
    QPointer<DiffExcerptView> m_excerpt;
    QWidget* m_cardRest = nullptr;
    // The finding the card shows, which its buttons decide.
    QString m_cardFindingId;
    PriorityChip* m_priority = nullptr;
    ConfidenceMeter* m_confidence = nullptr;
    QLabel* m_anchor = nullptr;
    QLabel* m_claim = nullptr;
    QWidget* m_zoomBox = nullptr;
    QLabel* m_zoomMessage = nullptr;
    QLabel* m_why = nullptr;
    QLabel* m_trigger = nullptr;
    QWidget* m_fix = nullptr;
    QLabel* m_fixText = nullptr;
    QVBoxLayout* m_decisionColumn = nullptr;
    // The undecided card's note and buttons, hidden on a decided card.
    QWidget* m_undecided = nullptr;
    QPlainTextEdit* m_noteEditor = nullptr;
    QPushButton* m_keepButton = nullptr;
    QPushButton* m_dismissButton = nullptr;
    // A decided card's row and note, and the walk's settled footer.
    QWidget* m_settled = nullptr;
    QWidget* m_footer = nullptr;
    // What the shown card offers: the note editor and its buttons on an
    // undecided card, "Next undecided" on a decided one (null otherwise).
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_next = nullptr;
    ReviewSynthesis* m_synthesis;
    ReviewLadder* m_ladder;
};

} // namespace orlo
