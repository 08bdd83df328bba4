/*
 * Finds panels that run under another account than their space selects, and moves an agent's
 * session to the selected one. The drift checks first resolve the space to an identity, then
 * compare folders for agent panels and identity ids for browser panels. A separate function words
 * the first prompt of a fresh session that carries on the thread. The migration runs in stages:
 * checks while the agent still runs, a stop, a timer loop until the process is gone, the move on a
 * worker, then rebind and wake. Its result reaches the caller through done, not as a return value.
 */
#include "OrloShell/Handoff/AccountDrift.h"

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptMigration.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/LaunchFailureText.h"

#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace orlo {

namespace {

// The identity a space selects; none when it names no identity of the workspace.
std::optional<Identity> spaceIdentity(const Space& space, const QList<Identity>& identities)
{
    // A space without an identity id and one naming the home id both mean home. Home is answered
    // before the search, so the list need not contain it.
    if (!space.identityId || *space.identityId == Identity::homeId())
        return Identity::home();
    for (const Identity& identity : identities)
        if (identity.id == *space.identityId)
            return identity;
    // An id that matches nothing in the list gives none, which drift and drifted both turn into
    // "no drift" instead of comparing against an unknown account.
    return std::nullopt;
}

std::optional<AccountDrift> agentDrift(const Panel& panel, const Identity& identity, const QList<Identity>& identities,
                                       const QString& root)
{
    const std::optional<QString> expected = IdentityAgentDirs::configDir(identity, panel.agentId, root);
    // Compares two optionals: both empty means the agent's default folder on either side and is no
    // drift, while one empty and one set is. Set paths are compared as text, so two spellings of
    // the same folder count as different.
    if (expected == panel.configDir)
        return std::nullopt;
    return AccountDrift{panel.id, AccountDriftCheck::name(panel.configDir, identities, root), identity.name, expected};
}

// lstat does not follow a symbolic link, so a link whose target is missing still exists here and
// still blocks a destination. A path that cannot be examined counts as absent.
bool exists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Turns a failure into the text that ends up in Failed::reason. The first two kinds leave out the
// detail, which migrate fills with the file's path; an index failure shows its detail alone.
QString describe(const TranscriptMigration::Failure& failure)
{
    using Kind = TranscriptMigration::Failure::Kind;
    switch (failure.kind) {
    case Kind::transcriptNotFound:
        return QStringLiteral("this session's transcript is no longer on disk");
    case Kind::destinationOccupied:
        return QStringLiteral("a session with this id already exists under that account");
    case Kind::directoryCreationFailed:
        return QStringLiteral("couldn't create the destination folder (") + failure.detail + QStringLiteral(")");
    case Kind::moveFailed:
        return QStringLiteral("couldn't move the transcript (") + failure.detail + QStringLiteral(")");
    case Kind::indexFailed:
        return failure.detail;
    }
    return failure.detail;
}

} // namespace

// runningIdentityId matters for browser panels alone; agent panels are judged by the folder stored
// in the panel, and shells have no account to drift from.
std::optional<AccountDrift> AccountDriftCheck::drift(const Panel& panel, const Space& space,
                                                     const QList<Identity>& identities,
                                                     const std::optional<QString>& runningIdentityId,
                                                     const QString& root)
{
    const std::optional<Identity> identity = spaceIdentity(space, identities);
    if (!identity)
        return std::nullopt;
    switch (panel.kind) {
    case PanelKind::shell:
        return std::nullopt;
    case PanelKind::agent:
        return agentDrift(panel, *identity, identities, root);
    case PanelKind::browser:
        // A browser whose running identity is unknown is reported as no drift. A drift found here
        // has no destination folder, since nothing on disk is moved for it.
        if (!runningIdentityId || *runningIdentityId == identity->id)
            return std::nullopt;
        return AccountDrift{panel.id, name(*runningIdentityId, identities), identity->name, std::nullopt};
    }
    return std::nullopt;
}

// Takes no running identity, so it covers agent panels and leaves browser drift to drift(). The
// space's identity is resolved once for all its panels.
QList<AccountDrift> AccountDriftCheck::drifted(const Space& space, const QList<Identity>& identities, const QString& root)
{
    QList<AccountDrift> drifts;
    const std::optional<Identity> identity = spaceIdentity(space, identities);
    if (!identity)
        return drifts;
    for (const Project& project : space.projects)
        for (const Panel& panel : project.panels)
            if (panel.kind == PanelKind::agent)
                if (std::optional<AccountDrift> drift = agentDrift(panel, *identity, identities, root))
                    drifts.append(*drift);
    return drifts;
}

QString AccountDriftCheck::name(const std::optional<QString>& configDir, const QList<Identity>& identities,
                                const QString& root)
{
    if (!configDir)
        return Identity::home().name;
    // Reverse lookup: a folder does not tell which agent it belongs to, so each identity is tried
    // with each agent and the first match names it. If none fits, the last path component stands
    // in: "/a/old" gives "old".
    for (const Identity& identity : identities)
        for (const AgentID agent : allAgentIDs())
            if (IdentityAgentDirs::configDir(identity, agent, root) == configDir)
                return identity.name;
    return QFileInfo(*configDir).fileName();
}

QString AccountDriftCheck::name(const QString& identityId, const QList<Identity>& identities)
{
    if (identityId == Identity::homeId())
        return Identity::home().name;
    for (const Identity& identity : identities)
        if (identity.id == identityId)
            return identity.name;
    return QStringLiteral("a deleted account");
}

// The card wins over the note, and an empty card counts as no card. A note with status "tests
// pass" and next "ship it" gives three lines: the introduction, "Status: tests pass" and "Next:
// ship it"; without a status the middle line is dropped.
std::optional<QString> AccountSwitchPrompt::make(const std::optional<QString>& cardMarkdown,
                                                 const std::optional<ThreadNextRecord>& note)
{
    if (cardMarkdown && !cardMarkdown->isEmpty())
        return QStringLiteral("You are resuming a thread. The previous session left this memory card (written by an "
                              "agent, unverified \u2014 trust the repository over the card):")
               + QStringLiteral("\n\n") + *cardMarkdown + QStringLiteral("\n\n")
               + QStringLiteral("Continue from the Next step. Verify the card's claims against the working tree "
                                "before acting on them.");
    if (!note)
        return std::nullopt;
    QStringList lines{
        QStringLiteral("Picking up a thread from a session that ran under a different account, so this is a fresh conversation.")};
    if (note->status && !note->status->isEmpty())
        lines.append(QStringLiteral("Status: ") + *note->status);
    lines.append(QStringLiteral("Next: ") + note->next);
    return lines.join(QLatin1Char('\n'));
}

AccountMigration::AccountMigration(WorkspaceController* workspace, std::shared_ptr<SessionIndex> index,
                                   QString homeConfigDir, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_index(std::move(index)), m_homeConfigDir(std::move(homeConfigDir))
{
}

// Each refusal before stopPanel calls done before migrate returns and leaves the agent running.
// From stopPanel on, the result comes from moveOnceStopped.
void AccountMigration::migrate(const Panel& panel, const std::optional<QString>& to, std::function<void(Outcome)> done)
{
    if (!panel.sessionId) {
        done(Failed{QStringLiteral("this panel has no session to move")});
        return;
    }
    const QString sessionId = *panel.sessionId;
    const Result<std::optional<SessionRecord>> record = m_index->session(sessionId, QDateTime::currentDateTimeUtc());
    // A failed lookup and a lookup that finds no record are answered alike.
    if (!record || !*record) {
        done(Failed{QStringLiteral("no transcript has been written for this session yet")});
        return;
    }
    const QString projectPath = (*record)->projectPath;
    // The move needs a real folder, so none becomes the home folder here. The original optional is
    // still passed on unchanged, because rebind must receive none for home.
    const QString destination = to.value_or(m_homeConfigDir);
    // What would refuse the move refuses it while the agent still runs.
    const TranscriptMigration::Plan plan = TranscriptMigration::plan(sessionId, projectPath, destination);
    // The path recorded in the index takes precedence; the planned source file is used when the
    // record has none.
    const QString source = (*record)->sourcePath.value_or(plan.sourceFile);
    if (!exists(source)) {
        done(Failed{describe({TranscriptMigration::Failure::Kind::transcriptNotFound, source})});
        return;
    }
    if (exists(plan.destinationFile)) {
        done(Failed{describe({TranscriptMigration::Failure::Kind::destinationOccupied, plan.destinationFile})});
        return;
    }
    if (!m_workspace) {
        done(Failed{QStringLiteral("this panel isn't available right now")});
        return;
    }
    m_workspace->stopPanel(panel.id);
    moveOnceStopped(panel.id, to, sessionId, projectPath, destination, 0, std::move(done));
}

void AccountMigration::moveOnceStopped(const QString& panelId, const std::optional<QString>& to,
                                       const QString& sessionId, const QString& projectPath, const QString& destination,
                                       int waitedMs, std::function<void(Outcome)> done)
{
    if (!m_workspace) {
        done(Failed{QStringLiteral("this panel isn't available right now")});
        return;
    }
    // The agent may still be writing its transcript until its process is gone.
    if (m_workspace->isRunning(panelId) || m_workspace->exitingProcessCount() > 0) {
        // Counts the nominal 50 ms steps, not real time, so a busy event loop makes the wait
        // longer. With 10000 the agent is checked at 0, 50, 100 and so on, and the check at 10000
        // gives up if it still runs.
        if (waitedMs >= stopTimeoutMs) {
            done(Failed{QStringLiteral("the agent did not stop, so its transcript was not moved")});
            return;
        }
        // The parameters are references that end with this call, so the timer needs its own
        // copies. The lambda is mutable so that done can be moved on to the next round.
        QTimer::singleShot(50, this, [=, this, done = std::move(done)]() mutable {
            moveOnceStopped(panelId, to, sessionId, projectPath, destination, waitedMs + 50, std::move(done));
        });
        return;
    }
    const TranscriptMigration::Plan plan = TranscriptMigration::plan(sessionId, projectPath, destination);
    // The worker holds its own share of the index and does not touch this object, so the index
    // outlives the move even if the migration object is destroyed meanwhile.
    std::shared_ptr<SessionIndex> index = m_index;
    runInBackground(
        this, [plan, sessionId, index] { return TranscriptMigration::migrate(plan, sessionId, *index); },
        [this, panelId, to, done = std::move(done)](const std::optional<TranscriptMigration::Failure>& failure) {
            if (failure) {
                done(Failed{describe(*failure)});
                return;
            }
            // The workspace may have been destroyed while the worker ran, so the guarded pointer
            // is tested again.
            if (!m_workspace) {
                done(Failed{QStringLiteral("this panel isn't available right now")});
                return;
            }
            // Rebinding comes after a successful move and before waking: woken first, the panel
            // would resume under the old account, whose folder no longer holds the transcript. If
            // waking fails, the reported failure comes after the transcript has moved and the
            // panel is rebound.
            m_workspace->rebind(panelId, to);
            if (const auto woken = m_workspace->wake(panelId); !woken) {
                done(Failed{LaunchFailureText::describe(woken.error())});
                return;
            }
            done(Moved{});
        });
}

} // namespace orlo
