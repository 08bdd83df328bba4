#include "Orlo/UI/Frame/FrameProposals.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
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

// ---------------------------------------------------------------- the sheet

DeriveNextSheet::DeriveNextSheet(Provenance provenance, const QString& agentName, QWidget* parent)
    : QDialog(parent), m_provenance(provenance)
{
    setWindowTitle(QStringLiteral("Next step"));
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    m_provenanceLabel = new QLabel(provenanceText().isEmpty() ? QString() : QString(), this);
    m_provenanceLabel->setText(provenance == Provenance::derived
                                   ? QStringLiteral("Derived from this session's transcript by ") + agentName
                                   : agentName + QStringLiteral(" proposes a next step"));
    QPalette faint = m_provenanceLabel->palette();
    faint.setColor(QPalette::WindowText, ChromeColours::secondary(faint));
    m_provenanceLabel->setPalette(faint);
    column->addWidget(m_provenanceLabel);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(QStringLiteral("Title"));
    column->addWidget(m_title);
    m_content = new QPlainTextEdit(this);
    m_content->setPlaceholderText(QStringLiteral("What is known about it"));
    column->addWidget(m_content, 1);
    m_error = errorLabel(this);
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_discard = new QPushButton(QStringLiteral("Discard"), this);
    m_run = new QPushButton(QStringLiteral("Run"), this);
    m_add = new QPushButton(QStringLiteral("Add as Next"), this);
    m_add->setDefault(true);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_run);
    buttons->addWidget(m_add);
    column->addLayout(buttons);
    connect(m_retry, &QPushButton::clicked, this, &DeriveNextSheet::retry);
    connect(m_discard, &QPushButton::clicked, this, &DeriveNextSheet::discard);
    connect(m_run, &QPushButton::clicked, this, [this] { emit run(titleText(), contentText()); });
    connect(m_add, &QPushButton::clicked, this, [this] { emit addAsNext(titleText(), contentText()); });
    const auto requireTitle = [this] {
        const bool ready = m_state == State::ready && !m_title->text().trimmed().isEmpty();
        m_add->setEnabled(ready);
        m_run->setEnabled(ready);
    };
    connect(m_title, &QLineEdit::textChanged, this, requireTitle);
    layoutFor(State::running);
}

QString DeriveNextSheet::provenanceText() const { return m_provenanceLabel ? m_provenanceLabel->text() : QString(); }

void DeriveNextSheet::layoutFor(State state)
{
    m_state = state;
    m_status->setVisible(state != State::ready);
    m_title->setVisible(state == State::ready);
    m_content->setVisible(state == State::ready);
    m_retry->setVisible(state == State::failed || m_provenance == Provenance::proposed);
    const bool ready = state == State::ready && !m_title->text().trimmed().isEmpty();
    m_add->setEnabled(ready);
    m_run->setEnabled(ready);
}

void DeriveNextSheet::setRunning()
{
    m_status->setText(QStringLiteral("Reading the transcript for the next instruction…"));
    m_error->hide();
    layoutFor(State::running);
}

void DeriveNextSheet::setSuggestion(const DeriveNextSuggestion& suggestion)
{
    m_title->setText(suggestion.title);
    m_content->setPlainText(suggestion.content.value_or(QString()));
    layoutFor(State::ready);
}

void DeriveNextSheet::setFailed(const QString& reason)
{
    m_status->setText(QStringLiteral("Couldn't derive a next step: ") + reason);
    layoutFor(State::failed);
}

void DeriveNextSheet::setError(const QString& reason)
{
    m_error->setText(reason);
    m_error->setVisible(!reason.isEmpty());
}

QString DeriveNextSheet::titleText() const { return m_title->text(); }
QString DeriveNextSheet::contentText() const { return m_content->toPlainText(); }
QString DeriveNextSheet::errorText() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }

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

QString RetireNextAlert::errorText() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }

// ---------------------------------------------------------------- the frame's proposals

FrameProposals::FrameProposals(const FrameServices& services, QWidget* host)
    : QObject(host), m_services(services), m_host(host)
{
    if (m_services.workspace)
        connect(m_services.workspace, &WorkspaceController::pendingProposalsChanged, this, &FrameProposals::pendingChanged);
}

FrameProposals::~FrameProposals()
{
    delete m_sheet;
    delete m_retire;
    delete m_brief;
}

void FrameProposals::setPanel(const Panel& panel, const QString& projectId)
{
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

QString FrameProposals::briefing(const QString& title, const QString& content)
{
    const QString t = title.trimmed();
    const QString c = content.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Your task: ") + c;
    if (c.isEmpty())
        return QStringLiteral("Your task: ") + t;
    return QStringLiteral("Your task: ") + t + QStringLiteral("\n\nWhat is known about it:\n") + c;
}

std::optional<DeriveNextDestination> FrameProposals::deriveTarget() const
{
    if (m_panel.kind != PanelKind::agent || !m_panel.sessionId)
        return std::nullopt;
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
    m_derivedDestination = target;
    m_showingDeriveNext = true;
    const quint64 generation = ++m_generation;
    m_suggestion.reset();
    openSheet();
    if (m_sheet)
        m_sheet->setRunning();
    if (!m_services.deriveNext) {
        if (m_sheet)
            m_sheet->setFailed(QStringLiteral("deriving is not available"));
        return;
    }
    QPointer<FrameProposals> self(this);
    m_services.deriveNext(DeriveNextInput{*m_panel.sessionId, m_panel.agentId, m_panel.configDir, m_panel.modelId},
                          [self, generation](Result<DeriveNextSuggestion> result) {
                              // A run from a sheet that has closed since is ignored.
                              if (!self || self->m_generation != generation || !self->m_sheet)
                                  return;
                              if (result) {
                                  self->m_suggestion = *result;
                                  self->m_sheet->setSuggestion(*result);
                              } else {
                                  self->m_sheet->setFailed(result.reason());
                              }
                          });
}

void FrameProposals::openSheet()
{
    const auto shown = presentation();
    if (!shown)
        return;
    const auto provenance = std::holds_alternative<DeriveNextDestination>(*shown) ? DeriveNextSheet::Provenance::derived
                                                                                : DeriveNextSheet::Provenance::proposed;
    if (m_sheet && m_sheet->provenance() == provenance)
        return;
    delete m_sheet;
    m_sheet = new DeriveNextSheet(provenance, agentName(), m_host ? m_host->window() : nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_sheet, &DeriveNextSheet::retry, this, [this] {
        if (m_sheet && m_sheet->provenance() == DeriveNextSheet::Provenance::derived)
            startDerive();
        else
            dismissDerive();
    });
    connect(m_sheet, &DeriveNextSheet::discard, this, &FrameProposals::dismissDerive);
    connect(m_sheet, &QDialog::rejected, this, &FrameProposals::dismissDerive);
    connect(m_sheet, &DeriveNextSheet::addAsNext, this, [this](const QString& title, const QString& content) {
        const Status added = addAsNext(title, content);
        if (!added && m_sheet)
            m_sheet->setError(QStringLiteral("Couldn't save the Next item: ") + added.reason());
    });
    connect(m_sheet, &DeriveNextSheet::run, this, &FrameProposals::run);
    m_sheet->open();
}

void FrameProposals::closeSheet()
{
    if (!m_sheet)
        return;
    DeriveNextSheet* sheet = m_sheet;
    m_sheet = nullptr;
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater();
}

void FrameProposals::dismissDerive()
{
    const bool wasDerived = m_showingDeriveNext;
    m_showingDeriveNext = false;
    // Once closed: a run still on its way is ignored, and the model is idle.
    ++m_generation;
    m_suggestion.reset();
    m_derivedDestination.reset();
    closeSheet();
    if (wasDerived && m_proposalWaiting) {
        // The agent's proposal that came while the derived sheet was open.
        m_proposalWaiting = false;
        if (m_services.workspace)
            if (const auto& pending = m_services.workspace->pendingNextProposal(); pending && pending->panelId == m_panel.id)
                presentProposal(*pending);
        return;
    }
    if (m_services.workspace)
        if (const auto& pending = m_services.workspace->pendingNextProposal(); pending && pending->panelId == m_panel.id) {
            m_lastSeenProposal.reset();
            m_services.workspace->setPendingNextProposal(std::nullopt);
        }
}

void FrameProposals::presentProposal(const NextProposal& proposal)
{
    m_suggestion = DeriveNextSuggestion{proposal.title, proposal.content};
    openSheet();
    if (m_sheet)
        m_sheet->setSuggestion(*m_suggestion);
}

void FrameProposals::pendingChanged()
{
    if (!m_services.workspace)
        return;
    const auto& pending = m_services.workspace->pendingNextProposal();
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
            m_suggestion.reset();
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
    const auto shown = presentation();
    if (!shown)
        return;
    if (const auto* destination = std::get_if<DeriveNextDestination>(&*shown)) {
        const DeriveNextDestination target = *destination;
        dismissDerive();
        const QString task = content.trimmed().isEmpty() ? title : briefing(title, content);
        if (m_services.onDispatchDerived)
            m_services.onDispatchDerived(target.repoPath, target.branch, task);
        return;
    }
    const NextProposal proposal = std::get<NextProposal>(*shown);
    if (const auto target = deriveTarget()) {
        dismissDerive();
        if (m_services.onDispatchDerived)
            m_services.onDispatchDerived(target->repoPath, target->branch, briefing(title, content));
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
    dismissDerive();
}

Status FrameProposals::retire(const NextRemoval& removal)
{
    Status done = Status::success();
    if (m_services.intentModel && m_services.intentModel->store())
        done = m_services.intentModel->store()->dismissQueueItem(removal.itemId, m_services.clock.now());
    if (m_services.intentModel)
        m_services.intentModel->reload();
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
    connect(m_retire, &RetireNextAlert::retire, this, [this, removal] {
        const Status done = retire(removal);
        if (!done && m_retire)
            m_retire->setError(QStringLiteral("Couldn't retire it: ") + done.reason());
    });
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
    const auto clear = [workspace, panelId] {
        if (const auto& p = workspace->pendingBriefProposal(); p && p->panelId == panelId)
            workspace->setPendingBriefProposal(std::nullopt);
    };
    const auto stillExists = [workspace, projectId] {
        const auto project = workspace->project(projectId);
        return project && project->parentProjectId.has_value();
    };
    m_brief = new SaveBriefSheet(*pending, clear, stillExists, WorkstreamBrief::defaultRoot(),
                                 m_host ? m_host->window() : nullptr);
    m_brief->open();
}

} // namespace orlo
