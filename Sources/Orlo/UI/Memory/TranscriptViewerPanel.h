#pragma once

#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Memory/MemoryCard.h"
#include "OrloShell/Companions/SessionSummaryRefreshModel.h"
#include "Orlo/UI/Memory/SessionSummaryRefreshSheet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orlo {

class DocumentView;
class SessionIndex;

// One past agent session: its conversation, and its memory card when it has
// one (a Chat / Summary switch), with "Create Summary" / "Refresh Summary",
// which has the session's own agent propose a new card in a sheet; a card
// the user saves becomes the session's newest.
class TranscriptViewerPanel : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onClose;
        // The text of the session's newest card file.
        std::function<std::optional<QString>(const QString& sessionId)> summaryProvider;
        // Files a card as the session's newest; true when it was stored.
        std::function<bool(const MemoryCard&)> onSaveSummary;
        // The conversation view; default: the session detail view over the index.
        std::function<QWidget*(const QString& sessionId, QWidget* parent)> chatView;
        // The refresh pass; default: the standard runner.
        SessionSummaryRefreshModel::Run refresh;
    };

    TranscriptViewerPanel(HistoryRow row, std::shared_ptr<SessionIndex> index, Actions actions, QWidget* parent = nullptr);
    ~TranscriptViewerPanel() override;

    // Who wrote a card, for the summary page's first line.
    static QString writer(const std::optional<QString>& markdown);
    // The summary page's Markdown: the quoted line on who wrote it, then the
    // card file as stored.
    static QString summaryMarkdownPage(const QString& markdown);

    const std::optional<QString>& summaryMarkdown() const { return m_summaryMarkdown; }
    bool showsSummary() const { return m_showSummary; }
    void setShowSummary(bool show);
    SessionSummaryRefreshModel* refreshModel() const { return m_model; }
    SessionSummaryRefreshSheet* sheet() const { return m_sheet; }
    QPushButton* summaryButton() const { return m_summaryButton; }
    // "Claude Code" or "Codex" for the agent that wrote the transcript.
    std::optional<QString> summaryAgentName() const;
    // Opens the refresh sheet and starts a pass (nothing new while one runs).
    void startSummaryRefresh();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void saveSummary(const MemoryCard& card);
    void discardSummaryRefresh();

    HistoryRow m_row;
    std::shared_ptr<SessionIndex> m_index;
    Actions m_actions;
    SessionSummaryRefreshModel* m_model = nullptr;
    std::optional<QString> m_summaryMarkdown;
    bool m_showSummary = false;

    QWidget* m_picker = nullptr;
    QToolButton* m_chatChoice = nullptr;
    QToolButton* m_summaryChoice = nullptr;
    QLabel* m_transcriptWord = nullptr;
    QPushButton* m_summaryButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_chat = nullptr;
    DocumentView* m_summaryPage = nullptr;
    QPointer<SessionSummaryRefreshSheet> m_sheet;
};

} // namespace orlo
