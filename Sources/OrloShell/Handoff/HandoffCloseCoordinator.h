#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Models/Panel.h"
#include "OrloShell/Handoff/HandoffAsker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

class SessionTitleCache;
class WorkspaceController;

enum class HandoffReason { close, switchAccount };
enum class HandoffCloseOutcome { noteObtained, unanswered };

// The single owner of every close that first asks an agent for its hand-off
// note. Closing an agent panel with a note types the hand-off request into its
// terminal (only once the panel accepts typing, see HandoffAsker), hides the
// panel once the request went out and waits up to 180 s for the note. A note
// seals the close: the panel comes back with its sealed card, which closes the
// panel when its display time runs out or on "Close now" (finishSealing). A
// close still unanswered at its deadline is not ended behind the user's back:
// timedOutPanelId asks them whether to close anyway (closeAnyway) or keep the
// panel (keepOpen). The same flow runs before an agent panel is relaunched
// under another account.
//
// Notes reach the right panel: a note names its session; a pending close
// bound to a session takes only that session's note; a note is matched by
// working directory only to a close whose panel has no session yet, and only
// when exactly one such panel works there. Main thread only.
class HandoffCloseCoordinator : public QObject {
    Q_OBJECT

public:
    static constexpr int deadlineSeconds = 180;
    static constexpr int noteLinger = 60;
    static constexpr int nothingLinger = 4;
    static constexpr int unansweredLinger = 10;
    static constexpr int failedLinger = 30;

    // A close that waits for the agent's note.
    struct Pending {
        QString panelId;
        std::optional<QString> sessionId;
        HandoffReason reason = HandoffReason::close;
        // Filled by the account-switch path only.
        std::optional<QString> projectId;
        std::optional<QString> cwd;
        std::optional<QString> worktreeBranch;
        AgentID agentId = AgentID::claudeCode;
        QDateTime deadline;
        QString title;
        bool operator==(const Pending&) const = default;
    };

    // The outcome kept for display.
    struct Saved {
        QString title;
        QString summary;
        bool operator==(const Saved&) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct Unanswered {
        bool operator==(const Unanswered&) const = default;
    };
    // The note came but could not be written: the panel stays open.
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    using Kept = std::variant<Saved, Nothing, Unanswered, Failed>;

    // A finished hand-off still shown; its panel closes at closesAt (one
    // that failed only leaves the view then).
    struct Sealing {
        Pending pending;
        std::optional<HandoffNote> note;
        Kept kept;
        QDateTime closesAt;
        // The panel was closed already (a close the user forced).
        bool closed = false;
        bool operator==(const Sealing&) const = default;
    };

    // One row of the sidebar's hand-off toasts; kept is empty while the
    // note is being written.
    struct Toast {
        QString panelId;
        QString title;
        std::optional<Kept> kept;
        bool operator==(const Toast&) const = default;
    };

    explicit HandoffCloseCoordinator(Clock clock = {}, QObject* parent = nullptr);

    // ------------------------------------------------------------ the application wires these

    // Nothing when the panel accepts typing now, else what it waits for.
    std::function<std::optional<HandoffWait>(const QString& panelId)> readiness;
    std::function<void(const QString& panelId, const QString& text)> sendToPanel;
    std::function<void(const QString& panelId)> submitToPanel;
    // Stops the panel's process and removes it; switchInFlight names the
    // panel while an account switch is closed (keep its worktree then).
    std::function<void(const QString& panelId, HandoffCloseOutcome outcome)> closePanel;
    // A close was sealed: recorded at once, though the panel stays in view
    // until its sealing ends (an account switch is not: it relaunches).
    std::function<void(const QString& panelId, HandoffCloseOutcome outcome)> recordClose;
    std::function<std::optional<QString>(const QString& panelId)> resolveSessionId;
    std::function<bool(const QString& panelId, const QString& cwd, const QString& sessionId)> captureMatchesPanel;
    std::function<void(const QString& panelId, const QString& sessionId)> adoptSessionId;
    std::function<void(const Pending& pending)> onSwitchAccount;
    // The panel was taken out of view (the request went out) / is back.
    std::function<void(const QString& panelId)> onHidden;
    std::function<void(const QString& panelId)> onUnhidden;

    // How long a panel must have accepted typing before the request is typed.
    void setTypingSettleMs(int milliseconds);

    // ------------------------------------------------------------ closing

    // An agent panel whose process runs is asked for its note; any other
    // panel closes at once, retiring its worktree.
    void closeAskingForHandoff(const Panel& panel, WorkspaceController& workspace, SessionTitleCache* titles);
    // Closes at once, retiring the worktree; a pending close stays.
    void closeWithoutHandoff(const Panel& panel, WorkspaceController& workspace);

    void begin(const QString& panelId, const std::optional<QString>& sessionId, HandoffReason reason,
               const std::optional<QString>& projectId, const std::optional<QString>& cwd,
               const std::optional<QString>& worktreeBranch, AgentID agentId, const QString& title,
               const QDateTime& now);

    // A note found for a session (null: the agent said there is nothing).
    void noteCaptured(const std::optional<QString>& sessionId, const std::optional<QString>& cwd,
                      const std::optional<HandoffNote>& note, const QDateTime& now);
    // Ends a pending close with an outcome (the application calls it when the
    // waiting panel's own agent filed or declined its note).
    void seal(Pending pending, const std::optional<HandoffNote>& note, const Kept& kept, const QDateTime& now);
    // Ends a pending close whose note could not be written: the panel stays
    // open and the reason is shown for a while.
    void fail(Pending pending, const QString& reason, const QDateTime& now);
    // Once a second: types what can be typed, closes sealed panels whose time
    // is up, binds held notes and flags a close past its deadline.
    void tick(const QDateTime& now);

    // Ends the panel's sealing now and closes the panel ("Close now").
    void finishSealing(const QString& panelId);
    // Ends every sealing now (the application quits).
    void finishAllSealings();
    // Restarts the sealing's display time from now.
    void keepSealedVisible(const QString& panelId, const QDateTime& now);
    // Closes every waiting panel (or the timed-out one) without its note.
    void closeAnyway();
    // After a time-out: abandons the waiting closes; the panels stay open.
    void keepOpen();

    // ------------------------------------------------------------ reading

    bool isWaiting(const QString& panelId) const { return pending(panelId).has_value(); }
    std::optional<Pending> pending(const QString& panelId) const;
    std::optional<Sealing> sealing(const QString& panelId) const;
    // While the request has not gone out yet: what it waits for.
    std::optional<HandoffWait> waitingFor(const QString& panelId) const;
    const QList<Pending>& pendings() const { return m_pendings; }
    const QList<Sealing>& sealings() const { return m_sealings; }
    const QSet<QString>& hiding() const { return m_hiding; }
    const std::optional<QString>& timedOutPanelId() const { return m_timedOutPanelId; }
    const std::optional<QString>& switchInFlight() const { return m_switchInFlight; }
    QList<Toast> toasts() const;

    static Kept keptOf(const std::optional<HandoffNote>& note);
    static int lingerOf(const Kept& kept);

signals:
    void changed();

private:
    struct Held {
        QString sessionId;
        std::optional<HandoffNote> note;
    };

    void resolveSessionIds();
    void removePending(const QString& panelId);
    void unhide(const QString& panelId);
    void closeSealed(Sealing& sealing);
    void pickTimedOut(const QDateTime& now);
    // What each pending's ask waits for, in order.
    QList<std::optional<HandoffWait>> waits() const;

    Clock m_clock;
    HandoffAsker* m_asker;
    QList<Held> m_held;
    QList<Pending> m_pendings;
    QList<Sealing> m_sealings;
    QSet<QString> m_hiding;
    std::optional<QString> m_timedOutPanelId;
    std::optional<QString> m_switchInFlight;
};

} // namespace orlo
