#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Attention/AttentionInbox.h"
#include "OrloCore/Git/PRStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace orlo {

class IntentModel;
class RepoBranchesCache;
class SessionActivityStore;
class SessionAttention;

// Keeps the attention inbox current: whenever a source announces a change it
// gathers a fresh snapshot (flagged sessions of the workspace's panels, the
// current next steps, the review records, the git facts), rebuilds the rows
// and announces them only when they differ. Main thread only.
class InboxModel : public QObject {
    Q_OBJECT

public:
    // A menu an agent panel's screen shows before its agent named a session
    // (an offer at start): the panel needs the user all the same.
    struct WaitingPanel {
        QDateTime since;
        bool isQuestion = false;
        std::optional<QString> question;
        bool operator==(const WaitingPanel&) const = default;
    };

    // What the model reads from owners that are wired by the composition root;
    // each owner's change signal is connected to sourceChanged().
    struct Sources {
        // The workspace controller's current workspace.
        std::function<Workspace()> workspace;
        // The panel's process runs a command (the workspace controller).
        std::function<bool(const QString& panelId)> isBusy;
        // The review model's records.
        std::function<QList<ReviewRecord>()> reviews;
        // The pull-request cache: repository -> branch -> status.
        std::function<QHash<QString, QHash<QString, PRStatus>>()> prStatusByRepo;
        // The live-worktree cache: the branch a panel works on now.
        std::function<std::optional<QString>(const QString& panelId)> liveBranch;
        // The screen prompts: panel id -> the menu it shows without a session.
        std::function<QHash<QString, WaitingPanel>()> waitingPanels;
    };

    // Reads at once, so rows are current on return. Sources left empty read as
    // nothing.
    InboxModel(Sources sources, SessionAttention* attention, IntentModel* intents, RepoBranchesCache* branches,
               const SessionActivityStore* activityStore, QObject* parent = nullptr);

    const QList<InboxRow>& rows() const { return m_rows; }

    // The onboarding demo: while set, exactly these rows are shown.
    void setDemoRows(std::optional<QList<InboxRow>> rows);
    const std::optional<QList<InboxRow>>& demoRows() const { return m_demoRows; }

    // Rebuilds now.
    void refresh();

    // Per repository + U+0001 + workstream id, the branches busy agent panels
    // work on: each panel's live branch, else its launch branch, else the
    // repository's checked-out branch.
    static QHash<QString, QSet<QString>> liveAgentBranches(const Workspace& workspace,
                                                           const std::function<bool(const QString&)>& isBusy,
                                                           const std::function<std::optional<QString>(const QString&)>& liveBranch,
                                                           const QHash<QString, QString>& currentBranchByRepo);

    // The branch the panel works on: its live branch, else its launch
    // branch, else its repository's checked-out branch; none when all three
    // are unknown.
    static std::optional<QString> workingBranch(const Panel& panel, const QString& repoPath,
                                                const std::function<std::optional<QString>(const QString&)>& liveBranch,
                                                const QHash<QString, QString>& currentBranchByRepo);

public slots:
    // A source changed: rebuilds once on the next turn of the event loop,
    // however many sources announced meanwhile.
    void sourceChanged();

signals:
    void rowsChanged();

private:
    QList<AttentionInbox::FlaggedSession> flaggedSessions(const Workspace& workspace,
                                                          const QHash<QString, QString>& currentBranchByRepo) const;

    Sources m_sources;
    QPointer<SessionAttention> m_attention;
    QPointer<IntentModel> m_intents;
    QPointer<RepoBranchesCache> m_branches;
    const SessionActivityStore* m_activityStore;
    QList<InboxRow> m_rows;
    std::optional<QList<InboxRow>> m_demoRows;
    bool m_refreshQueued = false;
};

} // namespace orlo
