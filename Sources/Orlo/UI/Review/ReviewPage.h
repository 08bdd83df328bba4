#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Review/EditorLink.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QMessageBox>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace orlo {

class ReviewRail;
class SaveFailureNotice;
class SecondOpinionControl;

// What a review page is built with.
struct ReviewPageContext {
    ReviewTarget target;
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;
    QPointer<ReviewerPrefsStore> reviewerPrefs;
    QPointer<ReviewModel> model;
    QPointer<ReviewLayoutPrefsStore> layoutPrefs;
    std::function<void()> onClose;
    // After an accept: offer to retire the worktree; the completion (main
    // thread) says whether that finished.
    std::function<void(const ReviewTarget&, std::function<void(bool)>)> onRetireOffered;
    std::function<void(const ReviewTarget&)> onOpenAgentReview;
    // Opens a file of the diff in an editor.
    std::function<void(const EditorLink&)> onEditorLink;
};

// The page on which the user reads a branch, a pull request or what arrived
// since the last look: the rendered diff beside the rail of its files, the
// read progress and the verdict below, and in the header the whole-batch
// toggle, the layout, a refresh, the second opinion and a close button.
// Reading a file to its end in the diff, or clicking its glyph, marks it read.
class ReviewPage : public QWidget {
    Q_OBJECT

public:
    explicit ReviewPage(ReviewPageContext context, QWidget* parent = nullptr);
    ~ReviewPage() override;

    const ReviewTarget& target() const { return m_context.target; }
    // Shows another target (loaded again, forced).
    void setTarget(const ReviewTarget& target);

    // The reveal requested of the web view (a jump from the rail).
    std::optional<DocumentFocus> focus() const { return m_focus; }
    bool isConfirmingVerdict() const { return m_confirming != nullptr; }
    QMessageBox* confirmation() const { return m_confirming; }
    // Why the last accept was not recorded; empty once one was.
    QString verdictFailure() const;

    ReviewRail* rail() const { return m_rail; }
    DocumentView* webView() const { return m_web; }
    SecondOpinionControl* secondOpinion() const { return m_secondOpinion; }

    // The anchor id of a file section of the rendered page.
    static QString fileAnchor(qsizetype index);

private:
    void refresh();
    void refreshLayoutPicker();
    void jump(const QString& path);
    void toggleSeen(const QString& path);
    void pickLayout(bool sideBySide);
    void accept();
    void submit();

    ReviewPageContext m_context;
    std::optional<DocumentFocus> m_focus;
    qint64 m_focusGeneration = 0;
    QPointer<QMessageBox> m_confirming;

    QLabel* m_branch;
    QCheckBox* m_wholeBatch;
    QToolButton* m_sideBySide;
    QToolButton* m_inline;
    QPushButton* m_refresh;
    SecondOpinionControl* m_secondOpinion;
    QLabel* m_batchNote;
    QStackedWidget* m_diffArea;
    ReviewRail* m_rail;
    DocumentView* m_web;
    QWidget* m_footer;
    QPushButton* m_accept;
    QLabel* m_reason;
    // Why the last accept was not recorded.
    QLabel* m_verdictFailure;
    QLabel* m_progress;
    QLabel* m_stale;
    // Why the layout chosen was not saved.
    SaveFailureNotice* m_layoutUnsaved;
};

} // namespace orlo
