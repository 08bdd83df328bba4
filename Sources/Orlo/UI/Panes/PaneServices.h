#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloCore/Memory/MemoryCard.h"
#include "OrloCore/Models/OllamaModelLocation.h"
#include "OrloCore/Models/Panel.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/Review/ReviewTarget.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

class OllamaModelsCache;
class ResourceUsageCache;
class SessionTitleCache;

// What opening a panel gave: the panel, none (nothing was made), or why it
// failed, worded for the user.
using PanelOpenResult = std::variant<std::optional<Panel>, QString>;

// The agent and account that review a project's branches and organise its notes.
struct ReviewerChoice {
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir{};
    std::optional<QString> modelId{};
};

// What the pane views need of the rest of the application: the workspace
// controller, session attention, the intent and memory stores. Injected by the
// composition root; tests pass their own. Every member may be left empty.
struct PaneServices {
    // The widget that shows a panel: its frame, or its bare terminal view. The
    // provider owns it and gives the same widget for a panel every time; the
    // grid view only parents, places, shows and hides it.
    std::function<QWidget*(const Panel&)> panelWidget;
    std::function<void(const QString& panelId, const QString& projectId)> select;
    std::function<void(const QString& panelId)> focusKeyboard;
    std::function<void(const QString& sessionId)> clearAttention;
    std::function<bool(const QString& panelId)> isRunning;
    std::function<PanelOpenResult(const QString& projectId)> openShellPanel;
    std::function<PanelOpenResult(const QString& projectId, AgentID agent)> openAgentPanel;
    std::function<PanelOpenResult(const QString& projectId, const std::optional<QUrl>& url)> openBrowserPanel;
    // Which agents are installed, for the new-panel tray.
    std::function<QHash<AgentID, bool>()> agentAvailability;
    // The tray's local models: the cache (its list and account) and the
    // launch of an agent on a model ("launch anyway" adds --yes).
    OllamaModelsCache* ollamaModels = nullptr;
    QString ollamaHost = QStringLiteral("127.0.0.1:11434");
    std::function<PanelOpenResult(const QString& projectId, const QString& model, OllamaModelLocation location,
                                  bool launchAnyway)>
        openLocalModelPanel;
    // Opens the Ollama account's sign-in page in the user's browser.
    std::function<void(const QUrl& url)> ollamaSignIn;
    // Looks for the agents' programs again; done follows the look.
    std::function<void(std::function<void()> done)> recheckAgents;
    // The tray's reviewer page: the agent that runs the Reviewer from now on.
    std::function<void(AgentID)> chooseReviewer;
    // Records a next step; the intent model is reloaded afterwards either way.
    std::function<Status(const ThreadNextRecord&)> recordNext;
    std::function<void()> reloadIntents;
    // The newest memory card of a session, as text; none without cards.
    std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
    // Saves a card; false when cards are unavailable or the save failed.
    std::function<bool(const MemoryCard&)> captureCard;
    std::function<ReviewerChoice(const QString& projectId)> reviewer;
    std::function<void(const QString& text)> copyText;
    // Sends an agent review's synthesized instruction.
    // Runs a review's instruction with the page's reviewer agent.
    std::function<void(const ReviewTarget& target, const QString& text, AgentID agent)> dispatchSynthesis;
    std::function<void(const ReviewTarget& target, std::function<void(bool)> done)> retireOffered;
    // A past session's transcript viewer among the project's pages.
    std::function<void(const QString& sessionId, const QString& projectId)> openTranscript;
    std::function<void(const QString& text)> openSkills;
    // The active space's accent colour.
    std::function<QColor()> accent;
    // Titles of panels listed by the empty pane.
    SessionTitleCache* titles = nullptr;
    // The memory meter's samples and the workspace its sweep lists; without
    // the cache the strip has no meter.
    ResourceUsageCache* resourceUsage = nullptr;
    std::function<Workspace()> workspace;
};

} // namespace orlo

namespace orlo::PaneActions {

// An agent review's "Add as Next": the instruction recorded as a next step of
// the branch by the review flow; the intent model is reloaded either way and
// a failure goes back to the page.
std::function<Status(const QString&)> addAsNext(const PaneServices& services, const ReviewTarget& target,
                                                const std::optional<QString>& workstreamId);
// An agent review's dispatch of its synthesized instruction.
std::function<void(const QString&)> dispatch(const PaneServices& services, const ReviewTarget& target, AgentID agent);
// A transcript page's summary save: false without memory cards.
std::function<bool(const MemoryCard&)> saveSummary(const PaneServices& services);

} // namespace orlo::PaneActions
