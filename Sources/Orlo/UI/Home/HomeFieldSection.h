#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeField.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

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
class HomeFieldSection : public QWidget {
    Q_OBJECT

public:
    HomeFieldSection(HomeFieldActions actions, DictationCoordinator* dictation, QWidget* parent = nullptr);
    ~HomeFieldSection() override;

    void setBlocks(const QList<ProjectBlock>& blocks, const QSet<QString>& expandedBlockIds, const QColor& spaceAccent,
                   const QList<AgentID>& agents);
    const QList<ProjectBlock>& blocks() const { return m_blocks; }
    HomeBlockView* blockView(const QString& projectId) const;
    QList<HomeBlockView*> blockViews() const;
    // "Handoff notes from your sessions land here."
    QLabel* emptyLine() const { return m_emptyLine; }

    const std::optional<QString>& addingTo() const { return m_addingTo; }
    const std::optional<QString>& triagingBlockId() const { return m_triaging; }
    const QSet<QString>& collapsedBlockIds() const { return m_collapsed; }
    HomeEarlierRunsSheet* earlierRunsSheet() const { return m_sheet; }

    void toggleCollapse(const QString& projectId);
    void setAddingTo(const std::optional<QString>& projectId);
    void setTriaging(const std::optional<QString>& projectId);

private:
    friend class HomeBlockView;
    void apply();
    void syncSheet();

    HomeFieldActions m_actions;
    DictationCoordinator* m_dictation;
    QList<ProjectBlock> m_blocks;
    QSet<QString> m_expanded;
    QColor m_accent;
    QList<AgentID> m_agents;
    std::optional<QString> m_addingTo;
    std::optional<QString> m_triaging;
    QSet<QString> m_collapsed;
    QVBoxLayout* m_column = nullptr;
    QHash<QString, HomeBlockView*> m_views;
    QLabel* m_emptyLine = nullptr;
    QPointer<HomeEarlierRunsSheet> m_sheet;
};

} // namespace orlo
