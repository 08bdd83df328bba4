// The panel-tools server, the grants of agent panels and the proposals agents
// leave for the user.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolDispatch.h"
#include "OrloShell/PanelTools/PanelToolService.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orlo {

// ---------------------------------------------------------------- the server

Result<quint16> WorkspaceController::startPanelTools(std::optional<quint16> port, int attempts)
{
    // Once a server is running the requested port is ignored: a second call returns the port
    // already bound, so callers must use the returned number and not the one they asked for.
    if (m_panelToolsEndpoint)
        return m_panelToolsEndpoint->port();
    // A port named by the caller gets a single try with no fallback to a random one, so its
    // failure goes straight back.
    if (port)
        return bindPanelTools(*port);
    Result<quint16> last = Result<quint16>::failure(QStringLiteral("no port was tried"));
    // The max keeps the loop running at least once even for zero or negative attempts, so the
    // result returned at the end is always from a real bind.
    for (int attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        const quint64 drawn = QRandomGenerator::system()->generate64();
        // The shift leaves 14 random bits and the OR sets the top two, so candidates lie between
        // 49152 and 65535. For example, low bits 0x1234 become 0x048D, then 0xC48D, which is port
        // 50317.
        const quint16 candidate = quint16(((drawn & 0xFFFF) >> 2) | 0xC000);
        last = bindPanelTools(candidate);
        if (last)
            return last;
    }
    return last;
}

Result<quint16> WorkspaceController::bindPanelTools(quint16 port)
{
    auto* service = new PanelToolService(this, m_services.briefRoot, PanelToolService::Services::defaults(), this);
    // The handler holds the service through a QPointer, which turns null when the service is
    // destroyed instead of dangling.
    auto* endpoint = new MCPEndpoint(MCPEndpoint::Config{port}, PanelToolDispatch::handler(QPointer<PanelToolService>(service)), this);
    if (const auto error = endpoint->start()) {
        // The endpoint goes first because its handler refers to the service.
        delete endpoint;
        delete service;
        return Result<quint16>::failure(QStringLiteral("port %1 is in use").arg(error->port));
    }
    // The members are set only after a successful start, so a non-null endpoint is what the other
    // methods here take as proof that a port is bound.
    m_panelToolsEndpoint = endpoint;
    m_panelToolService = service;
    return endpoint->port();
}

std::optional<PanelGrant> WorkspaceController::mintPanelGrant(const QString& agentPanelId)
{
    if (!m_panelToolsEndpoint)
        return std::nullopt;
    const PanelGrant grant = PanelGrant::mint(agentPanelId, m_panelToolsEndpoint->port(), BrowserToken::random());
    // This overwrites an earlier grant of the panel without withdrawing its token, so a caller
    // that relaunches a panel has to do that first, as mintGrants does.
    m_panelGrants.insert(agentPanelId, grant);
    m_panelToolsEndpoint->registerToken(grant.token);
    return grant;
}

std::optional<PanelGrant> WorkspaceController::panelGrant(const QString& agentPanelId) const
{
    const auto it = m_panelGrants.constFind(agentPanelId);
    return it == m_panelGrants.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<QStringList> WorkspaceController::launchArgs(const QString& panelId) const
{
    const TerminalPanelController* terminal = controller(panelId);
    if (!terminal || !terminal->launchSpec())
        return std::nullopt;
    return terminal->launchSpec()->args;
}

// ---------------------------------------------------------------- grants of agent panels

WorkspaceController::Grants WorkspaceController::mintGrants(const QString& agentPanelId, const AgentDescriptor&)
{
    // The browser grant is made whether or not the panel-tools server runs; only the second half
    // of the returned pair depends on it.
    const BrowserDriveGrant browser{agentPanelId, BrowserDriveGrant::randomEphemeralPort(), BrowserToken::random()};
    m_driveGrants.insert(agentPanelId, browser);
    // A relaunch replaces the panel's grant: its earlier token is withdrawn
    // too, so no stale token keeps working.
    if (const auto earlier = panelGrant(agentPanelId); earlier && m_panelToolsEndpoint)
        m_panelToolsEndpoint->forget(earlier->token);
    return Grants{browser, mintPanelGrant(agentPanelId)};
}

void WorkspaceController::withdrawGrants(const QString& agentPanelId)
{
    m_driveGrants.remove(agentPanelId);
    const auto grant = m_panelGrants.constFind(agentPanelId);
    if (grant != m_panelGrants.constEnd()) {
        // The token is read through the iterator, so it has to be withdrawn before the erase below
        // invalidates it.
        if (m_panelToolsEndpoint)
            m_panelToolsEndpoint->forget(grant->token);
        m_panelGrants.erase(grant);
    }
    // Only a UUID names a folder. It leaves the panel's way at once (a new
    // launch of the panel writes its files to the same place, maybe while
    // this one is still being removed) and is removed off the main thread. A
    // link in its place goes as a link: what it points at is never emptied.
    if (const auto folder = outputDirectory(agentPanelId)) {
        // The fresh UUID gives each removal its own name, so several removals of the same panel's
        // folder can be under way without colliding.
        const QString leaving = *folder + QStringLiteral(".removing-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The task captures only the path, so it doesn't depend on this controller still existing.
        // ENOENT just means the panel had no folder, which is why it isn't logged.
        if (::rename(QFile::encodeName(*folder).constData(), QFile::encodeName(leaving).constData()) == 0)
            QThreadPool::globalInstance()->start([leaving] { files::removeTreeNoFollow(leaving); });
        else if (errno != ENOENT)
            log::failure(log::category("panel-tools"), QStringLiteral("remove %1").arg(*folder), QString::fromLocal8Bit(std::strerror(errno)));
    }
}

// Both signals go out before the browser is disarmed and the grants are withdrawn, so directly
// connected slots still find the panel's grants in place.
void WorkspaceController::agentProcessEndedCleanup(const QString& panelId)
{
    emit agentProcessEnded(panelId);
    if (!m_isTerminatingAll) {
        const auto found = panel(panelId);
        if (found && found->kind == PanelKind::agent && !m_reportedGone.contains(panelId)) {
            // Recording the id before emitting keeps a slot that re-enters this method from
            // announcing the same panel twice.
            m_reportedGone.insert(panelId);
            emit agentPanelGone(panelId);
        }
    }
    if (const auto driven = m_arming.panelDriven(panelId))
        disarmBrowserPanel(*driven);
    withdrawGrants(panelId);
}

// ---------------------------------------------------------------- proposals

void WorkspaceController::setPendingFork(const std::optional<ForkRequest>& request)
{
    // There is one slot per kind of proposal: a new request replaces an unanswered one, and
    // nullopt empties the slot. The four setters share one signal that carries no value, so
    // listeners have to read the slots again.
    m_pendingFork = request;
    emit pendingProposalsChanged();
}

void WorkspaceController::setPendingNextProposal(const std::optional<NextProposal>& proposal)
{
    m_pendingNextProposal = proposal;
    emit pendingProposalsChanged();
}

void WorkspaceController::setPendingBriefProposal(const std::optional<BriefProposal>& proposal)
{
    m_pendingBriefProposal = proposal;
    emit pendingProposalsChanged();
}

void WorkspaceController::setPendingNextRemoval(const std::optional<NextRemoval>& removal)
{
    m_pendingNextRemoval = removal;
    emit pendingProposalsChanged();
}

PanelToolHooks WorkspaceController::proposalSlotHooks()
{
    QPointer<WorkspaceController> self(this);
    // The hooks are a copy with four entries replaced, so m_hooks keeps its own callbacks and
    // later changes to it don't reach a set already handed out.
    PanelToolHooks hooks = m_hooks;
    hooks.onForkRequested = [self](const ForkRequest& request) {
        // The guard makes a hook that outlives the controller do nothing.
        if (self)
            self->setPendingFork(request);
    };
    hooks.onNextProposed = [self](const NextProposal& proposal) {
        if (self)
            self->setPendingNextProposal(proposal);
    };
    hooks.onBriefProposed = [self](const BriefProposal& proposal) {
        if (self)
            self->setPendingBriefProposal(proposal);
    };
    hooks.onNextRemovalProposed = [self](const NextRemoval& removal) {
        if (self)
            self->setPendingNextRemoval(removal);
    };
    return hooks;
}

} // namespace orlo
