#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Intent/QueueItem.h"
#include "OrloCore/Memory/MemoryRetrievalRequest.h"
#include "OrloCore/Messages/MessagePeer.h"
#include "OrloCore/Models/Panel.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/Tools/PanelToolTable.h"
#include "OrloShell/Git/PanelLocation.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class PanelMessageStore;

// An agent's proposal of a Next item; the user confirms, edits or dismisses it.
struct NextProposal {
    QString panelId;
    QString projectId;
    QString title;
    std::optional<QString> content;
    std::optional<QString> workstreamId;
    std::optional<QString> creatorSessionId;
    bool operator==(const NextProposal&) const = default;
};

// An agent's proposal to retire a Next item.
struct NextRemoval {
    QString panelId;
    QString projectId;
    QString itemId;
    QString title; // the item's headline
    bool operator==(const NextRemoval&) const = default;
};

// An agent's proposal of a new private brief for its workstream.
struct BriefProposal {
    QString panelId;
    QString projectId; // the workstream
    QString projectName;
    QString parentName;
    QString content;
    bool replacesExisting = false; // a non-blank brief exists already
    bool operator==(const BriefProposal&) const = default;
};

// An agent's proposal of a new agent panel carrying a tangent.
struct ForkRequest {
    QString id;
    QString projectId; // the target project
    QString brief;
    ForkPlacement placement = ForkPlacement::checkout;
    AgentID agentId = AgentID::claudeCode;
    QString parentPanelId;
    std::optional<QString> parentSessionId;
    bool operator==(const ForkRequest&) const = default;
};

// What an agent filed about its session, for its memory card.
struct MemoryCheckpoint {
    QString panelId;
    QString sessionId;
    QString projectId;
    QString title;
    std::optional<QString> objective;
    std::optional<QString> status;
    std::optional<QString> next;
    std::optional<QString> decisions;
    std::optional<QString> gotchas;
    std::optional<QString> touched;
    bool operator==(const MemoryCheckpoint&) const = default;

    // The hand-off note it amounts to.
    HandoffNote note() const
    {
        HandoffNote note;
        note.objective = objective;
        note.status = status;
        note.next = next.value_or(QString());
        note.decisions = decisions;
        note.gotchas = gotchas;
        note.touched = touched;
        return note;
    }
};

// What filing a checkpoint wrote: the card, and the next step recorded for
// its thread when a close with a note was waiting for it.
struct MemoryCaptureReceipt {
    std::optional<QString> recordedNext;
    bool operator==(const MemoryCaptureReceipt&) const = default;
};

// Where an agent said its panel works.
struct PanelContextReport {
    QString panelId;
    std::optional<QString> sessionId;
    QString cwd; // canonical
    std::optional<QString> title;
    PanelLocation location;
    QDateTime at;
    bool operator==(const PanelContextReport&) const = default;
};

// What the application installs on the workspace controller for the panel
// tools. Each is optional: a tool whose hook is missing answers that this
// build cannot do it.
struct PanelToolHooks {
    std::function<void(const NextProposal&)> onNextProposed;
    // Every open queue item of every project; an error when the list could
    // not be read (the agent is told, rather than shown an empty list).
    std::function<void(std::function<void(Result<QList<QueueItem>>)>)> performNextListing;
    std::function<void(const NextRemoval&)> onNextRemovalProposed;
    std::function<void(const ForkRequest&)> onForkRequested;
    std::function<void(const BriefProposal&)> onBriefProposed;
    // Files the checkpoint and answers once it is written (or could not be).
    std::function<void(const MemoryCheckpoint&, std::function<void(Result<MemoryCaptureReceipt>)>)> onMemoryCaptured;
    std::function<void(const QString& panelId)> onMemoryDeclined;
    std::function<void(const MemoryRetrievalRequest&, std::function<void(MemoryRetrievalOutcome)>)> performMemoryRetrieval;
    std::function<void(const PanelContextReport&)> onPanelContextReported;
    std::shared_ptr<PanelMessageStore> panelMessageStore;
    std::function<void(const QString& recipientPanelId)> onPanelMessagePosted;
    std::function<bool(const QString& panelId)> isPanelMessageHeld;
};

// What the panel tools read and change of the workspace: the workspace
// controller implements it (or an adapter it owns). Every member is used on
// the main thread.
class PanelToolController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Where a panel sits in the workspace.
    struct PanelPlace {
        qsizetype spaceIndex = 0;
        qsizetype projectIndex = 0;
        bool operator==(const PanelPlace&) const = default;
    };

    virtual const PanelToolHooks& hooks() const = 0;

    // The agent panel whose panel-tools grant carries this token.
    virtual std::optional<QString> agentPanelId(const QString& panelToolsToken) const = 0;
    // The project (or workstream) holding the panel.
    virtual std::optional<QString> projectId(const QString& panelId) const = 0;
    virtual std::optional<Panel> panel(const QString& panelId) const = 0;
    virtual std::optional<Project> project(const QString& projectId) const = 0;
    // A workstream's parent project.
    virtual std::optional<Project> parent(const QString& projectId) const = 0;
    // Every panel of the project holding the panel, in the project's order.
    virtual QList<Panel> panels(const QString& forProjectContainingPanelId) const = 0;
    // Every agent panel of the workspace, space by space, project by project.
    virtual QList<MessagePeer> messagePeers() const = 0;
    virtual std::optional<PanelPlace> locatePanel(const QString& panelId) const = 0;
    virtual const Workspace& workspace() const = 0;

    // The browser panel an agent opened in the project, while it still has a
    // live browser and no loopback pin.
    virtual std::optional<QString> agentDisplayPanel(const QString& projectId) const = 0;
    // Loads the address in the panel's live browser; false when it has none.
    virtual bool loadInLiveBrowser(const QString& browserPanelId, const QUrl& url) = 0;
    // Adds a browser panel showing the address, creating its browser; with a
    // pin the panel is pinned before its page is made.
    virtual Result<Panel> openBrowserPanel(const QString& projectId, const QUrl& url, bool selecting,
                                           const std::optional<PanelPin>& pin = std::nullopt) = 0;
    // Records a browser panel an agent opened as the project's display panel.
    virtual void recordAgentOpenedBrowser(const QString& projectId, const QString& browserPanelId) = 0;
    // Adds a shell panel, typing the prefill at its prompt without running it.
    virtual Result<Panel> openShellPanel(const QString& projectId, bool selecting, const std::optional<QString>& prefill) = 0;
    // Stores the title an agent reported for its panel.
    virtual void setAgentTitle(const QString& title, const QString& panelId) = 0;
    // The agent panel that drives a browser panel.
    virtual std::optional<QString> browserDriver(const QString& browserPanelId) const = 0;
    // The controller holds a loopback pin for the browser panel.
    virtual bool isPinnedToLoopback(const QString& browserPanelId) const = 0;
    // A brief proposal waits for the user.
    virtual bool hasPendingBriefProposal() const = 0;
};

} // namespace orlo
