#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloCore/Memory/MemoryCard.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Review/ReviewTarget.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
#include <optional>

namespace orlo {

// The pages shown beside the panels or in a pane, each with what it is built
// from. Every page gets a close action; a page's own state starts at its
// defaults each time it is built.
struct TranscriptPageArgs {
    HistoryRow row;
    std::function<void()> onClose;
    std::function<std::optional<QString>(const QString& sessionId)> summaryProvider;
    std::function<bool(const MemoryCard&)> onSaveSummary;
};

struct DocumentPageArgs {
    QUrl url;
    std::function<void()> onClose;
    // A link followed inside the document.
    std::function<void(const QUrl&)> onOpenDocument;
    // Shows a "Back to panels" button when set (pages beside the panels only).
    std::function<void()> onBackToPanels;
};

struct ReviewPageArgs {
    ReviewTarget target;
    std::optional<QString> workstreamId;
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;
    std::function<void()> onClose;
    std::function<void(const ReviewTarget&, std::function<void(bool)>)> onRetireOffered;
    std::function<void(const ReviewTarget&)> onOpenAgentReview;
};

struct AgentReviewPageArgs {
    ReviewTarget target;
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;
    std::optional<QString> modelId;
    std::function<void()> onClose;
    std::function<void(const QString&)> onCopy;
    // Adds the instruction as a Next item; a failure is for the page to show.
    std::function<Status(const QString&)> onAddAsNext;
    std::function<void(const QString&)> onDispatch;
};

struct ConfigPageArgs {
    Project project;
    AgentID organizerAgent = AgentID::claudeCode;
    std::optional<QString> organizerConfigDir;
    std::optional<QString> organizerModel;
    std::function<void()> onClose;
    std::function<void(const QString& sessionId)> onOpenSession;
    std::function<void(const QString& text)> onOpenSkills;
};

struct ChangesPageArgs {
    Project project;
    std::function<void()> onClose;
    std::function<void(const QString& sessionId)> onOpenSession;
};

// Builds the page views. The subsystems that own the pages fill these in; a
// page without a builder is drawn as a placeholder that names it.
struct PageFactory {
    std::function<QWidget*(const TranscriptPageArgs&)> transcript;
    std::function<QWidget*(const DocumentPageArgs&)> document;
    std::function<QWidget*(const ReviewPageArgs&)> review;
    std::function<QWidget*(const AgentReviewPageArgs&)> agentReview;
    std::function<QWidget*(const ConfigPageArgs&)> config;
    std::function<QWidget*(const ChangesPageArgs&)> changes;

    // This factory with a placeholder wherever a builder is missing.
    PageFactory completed() const;
};

// A page that names what it stands for, with a close button.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    // Shows a failure in the page.
    void showError(const QString& text);
    QString errorText() const;

private:
    QString m_title;
    QLabel* m_error = nullptr;
};

} // namespace orlo
