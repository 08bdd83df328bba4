#pragma once

#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Models/Panel.h"
#include "OrloCore/Git/BranchDiffStat.h"
#include "OrloCore/Git/PRStatus.h"
#include "OrloShell/Git/PanelContext.h"
#include "OrloShell/Companions/DeriveNextRunner.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace orlo {

class DictationCoordinator;
class IntentModel;
class NavigatorController;
class PanelViewState;
class SessionContextStore;
class SessionIndex;
class SessionTitleCache;
class UsageSnapshotCache;
class WorkspaceController;

// A panel's hand-off as its frame shows it: the agent is being asked (and what
// the ask still waits for before it types), the ask passed its deadline and
// waits for the user, or the hand-off ended and the panel closes at closesAt.
struct HandoffFrameState {
    struct Sealing {
        std::optional<HandoffNote> note;
        QDateTime closesAt;
        bool operator==(const Sealing&) const = default;
    };
    bool waiting = false;
    // Set while the request is not typed yet: what it waits for, as the
    // overlay says it ("Waiting for the question on screen to be answered …").
    std::optional<QString> waitsFor;
    // What it waits for is the user's unfinished line in the panel.
    bool waitsForUserLine = false;
    bool timedOut = false;
    std::optional<Sealing> sealing;

    bool isWritingHandoff() const { return waiting || timedOut || sealing.has_value(); }
    bool operator==(const HandoffFrameState&) const = default;
};

// The close coordinator, as the frames use it.
struct FrameHandoff {
    std::function<HandoffFrameState(const QString& panelId)> state;
    std::function<void(const QString& panelId)> finishSealing;
    std::function<void(const QString& panelId, const QDateTime& now)> keepSealedVisible;
    // For the panel whose ask timed out: seal it as unanswered and close, or
    // keep it open and drop the pending close.
    std::function<void()> closeAnyway;
    std::function<void()> keepOpen;
    // Clears the line the user left unfinished in the panel, so the request
    // can be typed.
    std::function<void(const QString& panelId)> clearLine;
    std::function<void(const Panel& panel)> closeAskingForHandoff;
    std::function<void(const Panel& panel)> closeWithoutHandoff;
    // Asks the agent for its note before the panel moves to its space's account.
    std::function<void(const Panel& panel, const QString& projectId, const QString& title)> beginSwitch;
};

// A panel that runs under another account than its space now selects.
struct AccountDriftInfo {
    QString runningAs;
    QString spaceSelects;
    std::optional<QString> destinationConfigDir;
    bool operator==(const AccountDriftInfo&) const = default;
};

struct FrameDrift {
    std::function<std::optional<AccountDriftInfo>(const Panel& panel)> drift;
    // Moves the conversation to the destination; done gets none on success or
    // the reason, on the main thread.
    std::function<void(const Panel& panel, const std::optional<QString>& destinationConfigDir,
                       std::function<void(std::optional<QString> failure)> done)>
        migrate;
};

// What a dormant panel's summary is read from. Called off the main thread.
struct DormantReads {
    std::function<Result<std::optional<SessionRecord>>(const QString& sessionId)> session;
    std::function<Result<QStringList>(const QString& sessionId, int limit)> earliestUserMessages;
    std::function<Result<QStringList>(const QString& sessionId, int limit)> latestMessages;
    std::function<Result<std::optional<MemoryCardRecord>>(const QString& sessionId)> latestCard;
    std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
};

// Everything a panel frame reads and calls besides its panel. One instance,
// made by the composition root, shared by every frame; members may be left
// empty (the part that needs one is left out). Main thread unless said.
struct FrameServices {
    WorkspaceController* workspace = nullptr;
    PanelViewState* viewState = nullptr;
    IntentModel* intentModel = nullptr;
    SessionTitleCache* titles = nullptr;
    SessionContextStore* contextStore = nullptr;
    UsageSnapshotCache* usage = nullptr;
    DictationCoordinator* dictation = nullptr;
    QString home;
    Clock clock = Clock::system();

    // Cached facts for the header; never a scan.
    std::function<std::optional<PanelContext>(const QString& panelId)> panelContext;
    std::function<std::optional<QString>(const QString& repoPath)> currentBranch;
    // The worktree status of a panel (at that path when given).
    std::function<std::optional<WorktreeStatus>(const QString& panelId, const std::optional<QString>& worktreePath)> worktreeStatus;
    std::function<std::optional<BranchDiffStat>(const QString& panelId, const QString& worktreePath)> diffStat;
    std::function<std::optional<PRStatus>(const QString& repoPath, const QString& branch)> prStatus;
    std::function<bool(const QString& panelId)> isRunningCommand;
    std::function<QColor()> accent;
    std::function<std::optional<QString>(const QString& projectId)> usageConfigDir;
    QString modeChord;

    FrameHandoff handoff;
    FrameDrift drift;
    PanelMessagingContext messaging;
    // Derive Next: the index a pass reads, and the pass itself (empty: the
    // standard pass, through the panel's agent). Called off the main thread.
    SessionIndex* sessionIndex = nullptr;
    std::function<DeriveNextResult(const DeriveNextInput&)> deriveNext;
    DormantReads dormant;

    // Views other parts of the application supply; the frame draws its own
    // stand-in while one is missing.
    std::function<QWidget*(const Panel& panel, const QString& projectId, QWidget* parent)> noteCaptureButton;
    // Chat mode: the panel's session as a transcript.
    std::function<QWidget*(const Panel& panel, QWidget* parent)> chatView;
    std::function<QWidget*(NavigatorController* controller, const Panel& panel, const QString& projectId, QWidget* parent)>
        browserView;
    // Puts a browser panel's controller on the page engine, before its view
    // is made (empty, or an engine that is not there: the system web view).
    std::function<void(NavigatorController* controller)> attachBrowserEngine;

    std::function<void(const Panel& panel, const QString& branch)> onReview;
    std::function<void(const QString& repoPath, const QString& branch, const QString& task)> onDispatchDerived;
};

} // namespace orlo
