#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Tools/PanelToolCall.h"
#include "OrloShell/Git/WorktreeEntry.h"
#include "OrloShell/PanelTools/PanelToolController.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace orlo {

// What performing a tool call gives: the answer, and what to do once it has
// (or has not) reached the agent's connection.
struct PanelToolOutcome {
    PanelToolResult result;
    std::function<void(bool written)> afterAnswer;
};

// Performs the panel tools for the agent panel that owns a request's token,
// scoped to that panel's project. Every answer is a result: refusals and
// failures carry the error flag and a sentence telling the agent what to do.
// Acts only through the workspace controller and the hooks installed on it.
// Lives on the main thread; calls that wait (the Next list, memory, worktree
// listings) answer later, and calls from other connections are served meanwhile.
class PanelToolService : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(PanelToolOutcome)>;
    // A repository's worktrees ("git worktree list"; empty when git fails).
    // Blocks: it is called off the main thread.
    using ListWorktrees = std::function<QList<WorktreeEntry>(const QString& projectPath)>;

    struct Services {
        Clock clock;
        ListWorktrees listWorktrees;
        static Services defaults();
    };

    // briefRoot: the folder of workstream briefs, "<home>/.orlo/workstreams".
    PanelToolService(PanelToolController* controller, QString briefRoot, Services services = Services::defaults(),
                     QObject* parent = nullptr);

    // Performs one call for the panel whose token is `caller`; `done` is
    // called once, possibly later, on this thread.
    void perform(const PanelToolCall& call, const QString& caller, Done done);

    const QString& briefRoot() const { return m_briefRoot; }

    // A panel's repository: its working directory folded to the repository
    // of an agent worktree; none without a panel or a directory.
    static std::optional<QString> repoPath(const QString& panelId, const PanelToolController& controller);
    // The custom title trimmed of blanks when anything is left of it, else the title.
    static QString displayTitle(const Panel& panel);

private:
    struct Caller {
        QString panelId;
        QString projectId;
    };

    // The Next list and memory.
    PanelToolResult addNext(const PanelToolCalls::AddNext& call, const Caller& caller);
    void listNext(const Caller& caller, Done done);
    void removeNext(const PanelToolCalls::RemoveNext& call, const Caller& caller, Done done);
    void captureMemory(const PanelToolCalls::CaptureMemory& call, const Caller& caller, Done done);
    PanelToolResult declineMemory(const Caller& caller);
    void retrieveMemory(const MemoryRetrievalRequest& request, Done done);
    void searchMemory(const PanelToolCalls::SearchMemory& call, const Caller& caller, Done done);
    void readMemory(const PanelToolCalls::ReadMemory& call, const Caller& caller, Done done);
    // The open Next items of the caller's project handed to `use`, or the
    // answer why there are none to be had (no hook, no project, no list).
    void scopedNextItems(const Caller& caller, Done done, std::function<void(QList<QueueItem>, Done)> use);
    // "You will not be told whether they accepted — carry on with your own work."
    static QString notToldWhetherAccepted();

    // Panels.
    void list(const Caller& caller, Done done);
    PanelToolResult openBrowser(const PanelToolCalls::OpenBrowser& call, const Caller& caller);
    std::optional<QString> display(const QUrl& url, const QString& projectId, const std::optional<PanelPin>& pin);
    PanelToolResult openShell(const PanelToolCalls::OpenShell& call, const Caller& caller);
    PanelToolResult openAgent(const PanelToolCalls::OpenAgent& call, const Caller& caller);
    void panelContext(const PanelToolCalls::PanelContext& call, const Caller& caller, Done done);
    // Where directories of one project are: its worktrees are listed and each
    // directory placed among them, off the main thread. Keyed like `cwds`;
    // none when the listing is empty.
    using Locations = std::optional<QHash<QString, PanelLocation>>;
    void locate(const QString& projectFolder, const QHash<QString, QString>& cwds, std::function<void(Locations)> done);

    // Messages, notes and project context.
    PanelToolResult sendMessage(const PanelToolCalls::SendMessage& call, const Caller& caller);
    PanelToolOutcome readInbox(const Caller& caller);
    PanelToolResult searchNotes(const PanelToolCalls::SearchNotes& call, const Caller& caller);
    PanelToolResult readNote(const PanelToolCalls::ReadNote& call, const Caller& caller);
    PanelToolResult readProjectContext(const Caller& caller);
    PanelToolResult saveProjectContext(const PanelToolCalls::SaveProjectContext& call, const Caller& caller);

    // The first peer with the id.
    static const MessagePeer* peerWithId(const QList<MessagePeer>& peers, const QString& id);
    std::optional<QString> callerWorkstream(const Caller& caller) const;
    std::optional<QString> callerSession(const Caller& caller) const;
    std::optional<QString> briefPath(const Project& project) const;

    QPointer<PanelToolController> m_controller;
    QString m_briefRoot;
    Services m_services;
};

} // namespace orlo
