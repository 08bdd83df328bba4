/*
 * Turns a panel's derive runs and the workspace's pending proposals into sheets, and carries out
 * what the user picks there. pendingChanged() compares the workspace's values with what was last
 * seen, opens or closes the sheets, and leaves other panels' proposals alone. The derive sheet
 * serves two sources: presentation() says which one is showing, and addAsNext() and run() branch
 * on it before dismissDerive() wipes that state. Closing the sheet also answers the proposal by
 * clearing the pending value, so the order of clearing and closing matters throughout.
 */
#include "Orlo/UI/Frame/FrameProposals.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "Orlo/UI/Sidebar/SaveBriefSheet.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Starts hidden and takes no room in the layout until a reason is set.
QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ChromeColours::red());
    label->setPalette(p);
    label->hide();
    return label;
}

} // namespace

// ---------------------------------------------------------------- the retire alert

RetireNextAlert::RetireNextAlert(const NextRemoval& removal, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Retire this Next item?"));
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Retire this Next item?"), this);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* text = new QLabel(message(removal.title), this);
    // Titles come from a proposal, and a QLabel left to detect the format could render markup in
    // them.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    m_error = errorLabel(this);
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_keep = new QPushButton(QStringLiteral("Keep"), this);
    m_retire = new QPushButton(QStringLiteral("Retire"), this);
    m_retire->setDefault(true);
    buttons->addWidget(m_keep);
    buttons->addWidget(m_retire);
    column->addLayout(buttons);
    connect(m_keep, &QPushButton::clicked, this, &QDialog::reject);
    // The button emits retire() without closing the dialog, so a failure can still be shown in it.
    // The dialog goes away once the pending removal is cleared.
    connect(m_retire, &QPushButton::clicked, this, &RetireNextAlert::retire);
}

QString RetireNextAlert::message(const QString& title)
{
    return title + QStringLiteral("\n\nRetiring hides it from your Next list rather than ") + QStringLiteral("deleting it.");
}

void RetireNextAlert::setError(const QString& reason)
{
    m_error->setText(reason);
    m_error->setVisible(!reason.isEmpty());
}

// Visibility is judged relative to the alert, so the text is reported even when the alert itself
// isn't on screen.
QString RetireNextAlert::errorText() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }

// ---------------------------------------------------------------- the frame's proposals

FrameProposals::FrameProposals(const FrameServices& services, QWidget* host)
    : QObject(host), m_services(services), m_host(host), m_model(new DeriveNextModel(services.deriveNext, this))
{
    if (m_services.workspace)
        connect(m_services.workspace, &WorkspaceController::pendingProposalsChanged, this, &FrameProposals::pendingChanged);
}

FrameProposals::~FrameProposals()
{
    // The sheets are parented to the host's window, not to this object, so they have to be deleted
    // here. The guarded pointers are null if the window went first.
    delete m_sheet;
    delete m_retire;
    delete m_brief;
}

void FrameProposals::setPanel(const Panel& panel, const QString& projectId)
{
    // An empty id marks the first call, so it is tested before m_panel is overwritten. The sync
    // calls below compare panel ids and need the new panel in place.
    const bool first = m_panel.id.isEmpty();
    m_panel = panel;
    m_projectId = projectId;
    if (first && m_services.workspace) {
        // A proposal already waiting when the frame is first shown is not new.
        m_lastSeenProposal = m_services.workspace->pendingNextProposal();
        syncRetire();
        syncBrief();
    }
}

std::optional<DeriveNextDestination> FrameProposals::deriveTarget() const
{
    if (m_panel.kind != PanelKind::agent || !m_panel.sessionId)
        return std::nullopt;
    // The branch is looked up in order: live worktree status, the branch recorded in the panel,
    // then the repository's current branch. Without any of them there is no target.
    const QString repo = ThreadKey::repoPath(m_panel.cwd);
    std::optional<QString> branch;
    if (m_services.worktreeStatus)
        if (const auto status = m_services.worktreeStatus(m_panel.id, std::nullopt); status && !status->branch.isEmpty())
            branch = status->branch;
    if (!branch && m_panel.worktreeBranch)
        branch = m_panel.worktreeBranch;
    if (!branch && m_services.currentBranch)
        branch = m_services.currentBranch(repo);
    if (!branch)
        return std::nullopt;
    return DeriveNextDestination{repo, *branch};
}

std::optional<DerivePresentation> FrameProposals::presentation() const
{
    // A derive run takes precedence over a pending proposal, so the sheet's buttons act on what
    // the user is looking at.
    if (m_showingDeriveNext && m_derivedDestination)
        return DerivePresentation(*m_derivedDestination);
    if (m_services.workspace)
        if (const auto& pending = m_services.workspace->pendingNextProposal(); pending && pending->panelId == m_panel.id)
            return DerivePresentation(*pending);
    return std::nullopt;
}

QString FrameProposals::agentName() const { return AgentRegistry::descriptor(m_panel.agentId).displayName; }

void FrameProposals::startDerive()
{
    const auto target = deriveTarget();
    if (!m_panel.sessionId || !target)
        return;
    // The destination is fixed at the start, so a branch switch while the sheet is open doesn't
    // move where the result goes. A retry comes through here again and looks it up afresh.
    m_derivedDestination = target;
    m_showingDeriveNext = true;
    openSheet(DeriveNextProvenance{DeriveNextProvenance::Derived{agentName()}});
    m_model->start(DeriveNextInput{*m_panel.sessionId, m_services.sessionIndex, m_panel.agentId, m_panel.configDir,
                                   m_panel.modelId});
}

void FrameProposals::openSheet(const DeriveNextProvenance& provenance)
{
    // A sheet with the same provenance is reused, so a retry or a second proposal from the same
    // agent changes the model's content without reopening the window.
    if (m_sheet && m_sheet->provenance() == provenance)
        return;
    closeSheet();
    m_sheet = new DeriveNextSheet(m_model, provenance, true, m_host ? m_host->window() : nullptr);
    // Closing must not destroy the sheet by itself, since closeSheet() handles its release.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_sheet, &DeriveNextSheet::retry, this, [this] {
        if (m_showingDeriveNext)
            startDerive();
    });
    connect(m_sheet, &DeriveNextSheet::discard, this, &FrameProposals::dismissDerive);
    connect(m_sheet, &QDialog::rejected, this, &FrameProposals::dismissDerive);
    connect(m_sheet, &DeriveNextSheet::addAsNext, this, [this](const QString& title, const QString& content) {
        const Status added = addAsNext(title, content);
        // On success addAsNext() has already dismissed the sheet; m_sheet is tested because it may
        // be gone by the time a failure comes back.
        if (!added && m_sheet)
            m_sheet->setError(QStringLiteral("Couldn't save the Next item: ") + added.reason());
    });
    connect(m_sheet, &DeriveNextSheet::run, this, &FrameProposals::run);
    m_sheet->open();
}

void FrameProposals::closeSheet()
{
    DeriveNextSheet::release(m_sheet, this);
}

void FrameProposals::dismissDerive()
{
    // Remembered before the flag is cleared, because the rest depends on which kind of sheet was
    // closing.
    const bool wasDerived = m_showingDeriveNext;
    m_showingDeriveNext = false;
    // Once closed: a pass still on its way is dropped, and the model is idle.
    m_model->reset();
    m_derivedDestination.reset();
    closeSheet();
    if (wasDerived && m_proposalWaiting) {
        // The agent's proposal that came while the derived sheet was open.
        m_proposalWaiting = false;
        // The pending value is looked up again: the waiting proposal may have been withdrawn or
        // replaced since the flag was set. Returning early keeps the newly presented proposal from
        // being cleared below.
        if (m_services.workspace)
            if (const auto& pending = m_services.workspace->pendingNextProposal(); pending && pending->panelId == m_panel.id)
                presentProposal(*pending);
        return;
    }
    if (m_services.workspace)
        if (const auto& pending = m_services.workspace->pendingNextProposal(); pending && pending->panelId == m_panel.id) {
            // Reset before the workspace value is cleared, so that pendingChanged() then finds
            // both empty and does nothing more. It also lets an identical proposal count as new
            // later.
            m_lastSeenProposal.reset();
            m_services.workspace->setPendingNextProposal(std::nullopt);
        }
}

void FrameProposals::presentProposal(const NextProposal& proposal)
{
    openSheet(DeriveNextProvenance{DeriveNextProvenance::Proposed{agentName()}});
    m_model->present(DeriveNextSuggestion{DeriveNextSuggestion::Kind::mainThread, proposal.title, proposal.content});
}

void FrameProposals::pendingChanged()
{
    if (!m_services.workspace)
        return;
    const auto& pending = m_services.workspace->pendingNextProposal();
    // One signal covers all three kinds of proposal. Without this comparison, a change to a brief
    // or a removal would present the same next step again.
    if (pending != m_lastSeenProposal) {
        m_lastSeenProposal = pending;
        if (pending && pending->panelId == m_panel.id) {
            if (m_showingDeriveNext)
                m_proposalWaiting = true;
            else
                presentProposal(*pending);
        } else if (!m_showingDeriveNext && m_sheet) {
            // Cleared elsewhere: the proposed sheet closes with it.
            closeSheet();
            // Also reached when another panel's proposal replaces this one. The model is reset so
            // the old suggestion doesn't linger into the next sheet.
            m_model->reset();
        }
    }
    syncRetire();
    syncBrief();
}

std::optional<QString> FrameProposals::workstreamOfPanel() const
{
    if (!m_services.workspace)
        return std::nullopt;
    const auto projectId = m_services.workspace->projectId(m_panel.id);
    const auto project = projectId ? m_services.workspace->project(*projectId) : std::nullopt;
    // A project with a parent is treated as a workstream; for a top-level project the record
    // carries no workstream id.
    if (project && project->parentProjectId)
        return project->id;
    return std::nullopt;
}

Status FrameProposals::addAsNext(const QString& title, const QString& content)
{
    const auto shown = presentation();
    if (!shown)
        return Status::success();
    Status saved = Status::success();
    if (const auto* destination = std::get_if<DeriveNextDestination>(&*shown)) {
        const QString trimmed = content.trimmed();
        ThreadNextRecord record;
        record.repoPath = destination->repoPath;
        record.branch = destination->branch;
        // A step without content is stored by its title alone: "Fix tests" with blank content
        // gives next "Fix tests" and no title. With content, the trimmed text becomes next and the
        // title is kept separately.
        record.next = trimmed.isEmpty() ? title : trimmed;
        record.author = QString::fromUtf16(ThreadAuthor::user);
        record.createdAt = m_services.clock.now();
        if (!trimmed.isEmpty())
            record.title = title;
        record.workstreamId = workstreamOfPanel();
        if (m_services.intentModel && m_services.intentModel->store())
            saved = m_services.intentModel->store()->recordNext(record);
    } else {
        saved = addQueueItem(std::get<NextProposal>(*shown), title, content);
    }
    // Reloaded after a failure too, so the model reflects what the store actually holds.
    if (m_services.intentModel)
        m_services.intentModel->reload();
    // A store that failed keeps the sheet open with the reason.
    if (saved)
        dismissDerive();
    return saved;
}

Status FrameProposals::addQueueItem(const NextProposal& proposal, const QString& title, const QString& content)
{
    if (!m_services.intentModel || !m_services.intentModel->store())
        return Status::success();
    QueueItemDraft draft;
    draft.text = content;
    // The path is set when the project can still be found; otherwise the item is queued without
    // one.
    if (m_services.workspace)
        if (const auto project = m_services.workspace->project(proposal.projectId))
            draft.repoPath = project->path;
    draft.title = title;
    draft.workstreamId = proposal.workstreamId;
    draft.creatorSessionId = proposal.creatorSessionId;
    const auto added = m_services.intentModel->store()->addQueueItem(draft, m_services.clock.now());
    return added ? Status::success() : Status::failure(added.reason());
}

void FrameProposals::run(const QString& title, const QString& content)
{
    // Taken as a copy before anything is dismissed, since dismissDerive() clears both sources that
    // presentation() reads.
    const auto shown = presentation();
    if (!shown)
        return;
    if (const auto* destination = std::get_if<DeriveNextDestination>(&*shown)) {
        const DeriveNextDestination target = *destination;
        // The sheet closes before the dispatch callback runs. If a proposal was waiting behind the
        // derive run, its sheet opens at this point.
        dismissDerive();
        const QString task = content.trimmed().isEmpty() ? title : ThreadDispatch::briefing(title, content);
        if (m_services.onDispatchDerived)
            m_services.onDispatchDerived(target.repoPath, target.branch, task);
        return;
    }
    const NextProposal proposal = std::get<NextProposal>(*shown);
    // A proposal runs on the panel's own repository and branch as they stand now, looked up at
    // this moment.
    if (const auto target = deriveTarget()) {
        dismissDerive();
        if (m_services.onDispatchDerived)
            m_services.onDispatchDerived(target->repoPath, target->branch, ThreadDispatch::briefing(title, content));
        return;
    }
    // Nowhere to run it: parked as a queue item.
    const Status parked = addQueueItem(proposal, title, content);
    if (m_services.intentModel)
        m_services.intentModel->reload();
    if (!parked) {
        if (m_sheet)
            m_sheet->setError(QStringLiteral("Couldn't park it in the queue: ") + parked.reason());
        return;
    }
    // Dismissing also clears the pending proposal, which is why a failed parking returns earlier
    // and leaves it pending.
    dismissDerive();
}

Status FrameProposals::retire(const NextRemoval& removal)
{
    Status done = Status::success();
    if (m_services.intentModel && m_services.intentModel->store())
        done = m_services.intentModel->store()->dismissQueueItem(removal.itemId, m_services.clock.now());
    if (m_services.intentModel)
        m_services.intentModel->reload();
    // The pending removal stays set on failure, so the alert remains and the user can try again.
    if (!done)
        return done;
    if (m_services.workspace)
        if (const auto& pending = m_services.workspace->pendingNextRemoval(); pending && pending->panelId == m_panel.id)
            m_services.workspace->setPendingNextRemoval(std::nullopt);
    return done;
}

void FrameProposals::syncRetire()
{
    const auto& pending = m_services.workspace ? m_services.workspace->pendingNextRemoval() : std::optional<NextRemoval>();
    const bool ours = pending && pending->panelId == m_panel.id;
    if (!ours) {
        if (m_retire) {
            // The member is emptied and the connections cut before hiding, so the outgoing alert
            // can't trigger the handlers below. Deletion is deferred because this can run while
            // the alert's own retire signal is being handled.
            RetireNextAlert* alert = m_retire;
            m_retire = nullptr;
            alert->disconnect(this);
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    if (m_retire)
        return;
    const NextRemoval removal = *pending;
    m_retire = new RetireNextAlert(removal, m_host ? m_host->window() : nullptr);
    // The handler gets its own copy of the removal because it runs long after this call has
    // returned.
    connect(m_retire, &RetireNextAlert::retire, this, [this, removal] {
        const Status done = retire(removal);
        // m_retire is tested because the alert may have been taken down while the store was being
        // called.
        if (!done && m_retire)
            m_retire->setError(QStringLiteral("Couldn't retire it: ") + done.reason());
    });
    // Keep, or closing the alert, answers the proposal by clearing it. The panel id is compared
    // again so another panel's newer removal isn't lost.
    connect(m_retire, &QDialog::rejected, this, [this] {
        if (m_services.workspace)
            if (const auto& p = m_services.workspace->pendingNextRemoval(); p && p->panelId == m_panel.id)
                m_services.workspace->setPendingNextRemoval(std::nullopt);
    });
    m_retire->open();
}

void FrameProposals::syncBrief()
{
    const auto& pending = m_services.workspace ? m_services.workspace->pendingBriefProposal() : std::optional<BriefProposal>();
    const bool ours = pending && pending->panelId == m_panel.id;
    if (!ours) {
        if (m_brief) {
            SaveBriefSheet* sheet = m_brief;
            m_brief = nullptr;
            // Hidden at once but deleted later, as this can run from within the sheet's own clear
            // callback.
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (m_brief)
        return;
    WorkspaceController* workspace = m_services.workspace;
    const QString panelId = m_panel.id;
    const QString projectId = pending->projectId;
    // Both callbacks capture the workspace and ids by value rather than this object, so they don't
    // read m_panel, which may change while the sheet is open. The workspace is non-null here,
    // since a pending brief was found in it.
    const auto clear = [workspace, panelId] {
        if (const auto& p = workspace->pendingBriefProposal(); p && p->panelId == panelId)
            workspace->setPendingBriefProposal(std::nullopt);
    };
    // False once the project is gone or no longer has a parent, so the sheet can tell that the
    // brief's workstream has disappeared.
    const auto stillExists = [workspace, projectId] {
        const auto project = workspace->project(projectId);
        return project && project->parentProjectId.has_value();
    };
    m_brief = new SaveBriefSheet(*pending, clear, stillExists, WorkstreamBrief::defaultRoot(),
                                 m_host ? m_host->window() : nullptr);
    m_brief->open();
}

} // namespace orlo
