#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeField.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QVBoxLayout;

namespace orlo {

class DictationCoordinator;
class HomeBlockView;

// What the project blocks of the home page report: every gesture as one call
// with the identifiers it needs.
struct HomeFieldActions {
    std::function<void(const ThreadBoardRow&, AgentID)> onRunThread;
    std::function<void(const ThreadBoardRow&)> onRetireThread;
    std::function<void(const ThreadBoardRow&)> onDismissThread;
    std::function<void(const QString& projectId)> onFocusProject;
    // The panel first, then its project.
    std::function<void(const QString& panelId, const QString& projectId)> onFocusPanel;
    std::function<void(const QString& projectId)> onResumeDormant;
    std::function<void(const ParkedRow&)> onDismissParked;
    std::function<void(const QString& itemId)> onRestoreParked;
    std::function<void(const QString& itemId, AgentID)> onRunParked;
    std::function<void(const QString& projectId)> onExpandBlock;
    // Whether the item was written: the add sheet stays open with its text when not.
    std::function<bool(const QString& title, const QString& content, const QString& projectPath,
                       const std::optional<QString>& workstreamId)>
        onCaptureQueue;
    std::function<void(const QString& text, const ThreadBoardRow&, const std::optional<QString>& workstreamId)> onCaptureNext;
    std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
    std::function<void(const MemoryCardRecord&)> onResumeCard;
    std::function<void(const ReviewRow&, const ProjectBlock&)> onReviewRow;
    std::function<void(const ReviewRow&, const ProjectBlock&, const QString& commit)> onDismissReview;
    std::function<void(const MemoryCardRecord&)> onDeleteCard;
    std::function<void(const MemoryCardRecord&, const QString& projectId)> onKeepCardAsNote;
    std::function<void(const QString& sessionId, const std::optional<QString>& projectId)> onOpenCardTranscript;
    // Fills the "Open Project In" submenu of a block's header.
    std::function<void(class QMenu* menu, const QString& path)> fillEditorMenu;
};

// The project blocks of a space's home page: for each a header line and the
// zones "Where I'm at", "To review", "Next" and the memory rail. Keeps which
// blocks are folded, which is adding an item and which earlier-runs sheet is
// open; blocks and their rows are kept by id across updates, so an open
// capture line, card or sheet stays.
//
// A space may hold thousands of projects: the column is measured whole (a
// block's height follows from what it shows, measured once per kind of
// block), but block views are made only for the part of it in view of the
// enclosing scroll area and a view's height around it, and for blocks the
// user is busy in. Tab walks the blocks in their order, making the next one
// when it is not made yet, and the page scrolls to it.
class HomeFieldSection : public QWidget {
    Q_OBJECT

public:
    HomeFieldSection(HomeFieldActions actions, DictationCoordinator* dictation, QWidget* parent = nullptr);
    ~HomeFieldSection() override;

    void setBlocks(const QList<ProjectBlock>& blocks, const QSet<QString>& expandedBlockIds, const QColor& spaceAccent,
                   const QList<AgentID>& agents);
    const QList<ProjectBlock>& blocks() const { return m_blocks; }
    // The view of a block that is made (in view or near it); null otherwise.
    HomeBlockView* blockView(const QString& projectId) const;
    // The views made, in the blocks' order.
    QList<HomeBlockView*> blockViews() const;
    // Where a block stands in the section, made or not; empty when absent.
    QRect blockRect(const QString& projectId) const;
    // "Handoff notes from your sessions land here."
    QLabel* emptyLine() const { return m_emptyLine; }

    const std::optional<QString>& addingTo() const { return m_addingTo; }
    const std::optional<QString>& triagingBlockId() const { return m_triaging; }
    const QSet<QString>& collapsedBlockIds() const { return m_collapsed; }
    HomeEarlierRunsSheet* earlierRunsSheet() const { return m_sheet; }

    void toggleCollapse(const QString& projectId);
    void setAddingTo(const std::optional<QString>& projectId);
    void setTriaging(const std::optional<QString>& projectId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class HomeBlockView;
    // What a block's view measures, by the kind of block (what shows in it).
    struct Measure {
        int height = 0;
        bool tabStops = false;
    };

    void apply();
    void syncSheet();
    // The scroll area whose viewport shows the section, found again when the
    // section is moved into another; null outside one.
    QAbstractScrollArea* scrollArea();
    // The heights of the blocks, their tops and the column's height.
    void measure();
    void stack();
    // Makes the views in view and near it, drops the others unless the user
    // is busy in them, and puts each where its block stands. With a budget,
    // only that many of the missing views near the view are made (those in
    // view always are) and the rest in the turns after, a few at a time: a
    // scroll's turn stays short however far it goes.
    void place(int nearBudget = -1);
    // The made views' heights read again; the column restacked where one changed.
    void restack();
    QList<int> shapeOf(const ProjectBlock& block) const;
    Measure measureOf(const ProjectBlock& block);
    Measure measureView(HomeBlockView* view) const;
    HomeBlockView* make(int index);
    void drop(HomeBlockView* view);
    // Moves the keyboard focus to the first (or last) stop of the blocks from
    // index on, in the given direction; out of the section past the last.
    bool focusBlockFrom(int index, bool next);
    bool focusOutside(bool next);
    void focusStop(QWidget* stop, bool next);

    QWidget* m_field = nullptr;
    QPointer<QAbstractScrollArea> m_area;
    QHash<QString, int> m_index;
    QList<int> m_heights;
    QList<int> m_tops;
    QHash<QList<int>, Measure> m_measures;
    bool m_placing = false;
    QTimer m_fill;

    HomeFieldActions m_actions;
    DictationCoordinator* m_dictation;
    QList<ProjectBlock> m_blocks;
    QSet<QString> m_expanded;
    QColor m_accent;
    QList<AgentID> m_agents;
    std::optional<QString> m_addingTo;
    std::optional<QString> m_triaging;
    QSet<QString> m_collapsed;
    QHash<QString, HomeBlockView*> m_views;
    QLabel* m_emptyLine = nullptr;
    QPointer<HomeEarlierRunsSheet> m_sheet;
};

} // namespace orlo
