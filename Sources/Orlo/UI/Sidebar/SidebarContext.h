#pragma once

#include "Orlo/UI/NewPanel/NewPanelTrayRequest.h"
#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloCore/State/NotchActivityItem.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/PanelTools/PanelToolController.h"
#include "OrloShell/Workspace/ProjectSuggestions.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace orlo {

class BranchDiffStatCache;
class ForkMessenger;
class OllamaModelsCache;
class PanelRowDensityStore;
class PanelViewState;
class RepoBranchesCache;
class SessionAttention;
class SessionTitleCache;
class UsageSnapshotCache;
class WorkspaceController;
class WorktreeStatusCache;

// The closes that wait for an agent's handoff note, as the sidebar uses them.
// Empty members: a close happens at once and nothing is hidden.
struct SidebarHandoff {
    struct Toast {
        QString panelId;
        QString title;
        std::optional<HandoffCloseCoordinator::Kept> kept; // none while the note is being written
        bool operator==(const Toast&) const = default;
    };
    std::function<void(const Panel& panel)> closeAskingForHandoff;
    std::function<QSet<QString>()> hiding;
    std::function<QList<Toast>()> toasts;
    std::function<void(const QString& panelId)> keepSealedVisible;
    std::function<void(const QString& panelId)> finishSealing;
    std::function<std::optional<QString>()> timedOutPanelId;
    std::function<void()> closeAnyway;
    std::function<void()> keepOpen;
};

// The shared models and caches the sidebar reads and acts through; owned by
// the application environment. Only workspace, viewState and attention are
// required.
struct SidebarModels {
    WorkspaceController* workspace = nullptr;
    PanelViewState* viewState = nullptr;
    SessionAttention* attention = nullptr;
    SessionTitleCache* titles = nullptr;
    WorktreeStatusCache* worktreeStatuses = nullptr;
    BranchDiffStatCache* worktreeDiffStats = nullptr;
    RepoBranchesCache* repoBranches = nullptr;
    OllamaModelsCache* ollamaModels = nullptr;
    QString ollamaHost = QStringLiteral("127.0.0.1:11434");
    PanelRowDensityStore* rowDensity = nullptr;
    UsageSnapshotCache* usage = nullptr;
    ForkMessenger* forkMessenger = nullptr;
    SidebarHandoff handoff;
};

// The values the window works out on each refresh.
struct SidebarValues {
    QSet<QString> liveSessionIds;
    QHash<QString, NotchActivityItem::State> panelStates;
    QSet<QString> busyShellPanelIds;
    QList<ProjectSuggestion> suggestions;
    QHash<QString, QList<SessionRecord>> subagents; // by parent session id
    QHash<AgentID, bool> agentAvailability;
    QList<CustomAgent> customAgents;
    QHash<QString, QString> currentBranchByRepo;
    QList<InboxRow> inboxRows;
    bool showUpdateCompleteToast = false;
    std::optional<QString> updateAvailableVersion;
};

// What only the window can do. Every member may be left empty.
struct SidebarCallbacks {
    // The window's scene model: selection and collapsed cards.
    std::function<std::optional<QString>()> selectedProjectId;
    std::function<void(const std::optional<QString>&)> setSelectedProjectId;
    std::function<QSet<QString>()> collapsedProjectIds;
    std::function<void(const QSet<QString>&)> setCollapsedProjectIds;

    // Looks for the agents' programs again; done follows the look.
    std::function<void(std::function<void()> done)> onRecheckAgents;
    std::function<void()> onCreateAgent;
    // The tray's reviewer page: the agent that runs the Reviewer from now on.
    std::function<void(AgentID)> onChooseReviewer;
    // Opens an address in the user's web browser.
    std::function<void(const QUrl&)> openURL;
    std::function<void()> onAddProject;
    std::function<void(const ProjectSuggestion&)> onAddSuggestion;
    std::function<void(const QString& sessionId)> onOpenSession;
    std::function<void(const QString& projectPath)> onOpenSkills;
    std::function<void(const Project&, const QString& branch)> onReviewMainline;
    std::function<void()> onHome;
    std::function<void()> onLeaveHome;
    std::function<void(const QString& spaceId)> onOpenSpaceSettings;
    std::function<void()> onManageSpaces;
    std::function<void(const QString& spaceId)> onSelectSpace;
    std::function<void(const Space&)> onSpaceCreated;
    std::function<void()> onIdentitiesChanged;
    std::function<void(const InboxRow&)> onSelectInboxRow;
    std::function<void()> onSeeWhatsNew;
    std::function<void()> onDismissUpdateToast;
    std::function<void()> onInstallUpdate;
    // The running sessions of a space that run under another account than
    // its own; none known without it.
    std::function<int(const Space&)> accountDrifts;
};

// The fork sheet's starting values and answers.
struct ForkSheetModel {
    QString parentTitle;
    QList<Space> spaces;
    QString projectId;
    QString brief;
    ForkPlacement placement = ForkPlacement::checkout;
    QString suggestedBranch;
};

// The sheets and alerts the sidebar shows. Each default is a window-modal
// dialog; tests answer them directly. Every answer comes back through its
// callback, after the dialog closed.
struct SidebarDialogs {
    struct Alert {
        Alert(QString title, QString text, QString confirm = {}, QString cancel = QStringLiteral("Cancel"))
            : title(std::move(title)), text(std::move(text)), confirm(std::move(confirm)), cancel(std::move(cancel))
        {
        }
        QString title;
        QString text;
        QString confirm;              // the (destructive) action; empty: an "OK" notice
        QString cancel;
        std::optional<QString> checkbox; // an unchecked box with this label
    };
    struct Answer {
        bool confirmed = false;
        bool checked = false;
    };
    std::function<void(QWidget* parent, const Alert& alert, std::function<void(Answer)> done)> alert;
    // The new-workstream sheet: the parent's name; done with the name entered.
    std::function<void(QWidget* parent, const QString& parentName, std::function<void(const QString& name)> done)>
        newWorkstream;
    // The fork sheet: done with the project, brief, placement and branch, or
    // declined.
    std::function<void(QWidget* parent, const ForkSheetModel& model,
                       std::function<void(const QString& projectId, const QString& brief, ForkPlacement placement,
                                          const QString& branch)>
                           confirm,
                       std::function<void()> decline)>
        fork;

    // Window-modal message boxes and small dialogs.
    static SidebarDialogs defaults();
};

} // namespace orlo
