// Turning a terminal selection into a project note: one capture at a time,
// organised by a utility agent off the main thread, then handed to the note
// editor of the window that shows the project.

#include "Orlo/Environment/AppEnvironment.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Notes/ProjectNoteSecrets.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <thread>

namespace orlo {

std::pair<UtilityAgentPolicy::Choice, std::optional<QString>>
AppEnvironment::utilityChoice(const QString& projectId) const
{
    const std::optional<AgentID> preferred = m_reviewerPrefs->agentId();
    const std::optional<QString> model = m_reviewerPrefs->modelId();
    const auto identity = m_workspace->identityForProject(projectId);
    const auto* found = std::get_if<Identity>(&identity);
    if (!found)
        return {UtilityAgentPolicy::Choice{AgentID::claudeCode, std::nullopt}, model};
    const QString root = identitiesRoot();
    const UtilityAgentPolicy::Choice choice = UtilityAgentPolicy::projectBound(
        AgentRegistry::all(), preferred, [&](AgentID agent) -> std::optional<UtilityAgentPolicy::Account> {
            // Home keeps no folders of its own: an agent set up in its
            // default folder has an account there.
            if (!found->configDir)
                return UtilityAgentPolicy::homeAccount(AgentRegistry::descriptor(agent), m_services.environment,
                                                       m_services.home,
                                                       [](const QString& path) { return QFileInfo(path).isDir(); });
            if (const std::optional<QString> dir = IdentityAgentDirs::configDir(*found, agent, root))
                return UtilityAgentPolicy::Account{dir};
            return std::nullopt;
        });
    return {choice, model};
}

void AppEnvironment::beginNoteCapture(const QString& panelId, const QString& projectId)
{
    const std::optional<Project> project = m_workspace->project(projectId);
    const std::optional<Panel> panel = m_workspace->panel(panelId);
    const TerminalPanelController* terminal = panel ? m_workspace->controller(panelId) : nullptr;
    if (!project || !terminal)
        return;
    QString text = terminal->selectedText().value_or(QString());
    text.remove(QChar(u'\0'));
    text = text::trimmedWhitespaceAndNewlines(text);
    if (text.isEmpty())
        return;
    if (m_noteCapture.isOrganizing())
        return;
    const ProjectNoteDraft draft{QString(), QStringList(), text, panel->sessionId};

    // The selection would go to the agent's model service: text that looks
    // like a secret goes nowhere before the user has seen it. The editor
    // opens on the raw text with the warnings.
    QStringList warnings;
    for (const ProjectNoteSecretWarning& warning : ProjectNoteSecrets::warnings(text))
        warnings.append(warning.message);
    if (!warnings.isEmpty()) {
        if (openNoteEditor)
            openNoteEditor(NoteProposal{projectId, draft, text, warnings.join(QLatin1Char('\n'))});
        return;
    }

    const std::optional<QUuid> token = m_noteCapture.begin(panelId);
    if (!token)
        return;
    emit noteCaptureChanged();

    const auto [choice, model] = utilityChoice(projectId);
    const ProjectNoteOrganizer organizer = noteOrganizer();
    QPointer<AppEnvironment> self(this);
    const auto finish = [self, token = *token, projectId, draft](const ProjectNoteOrganizerResult& result) {
        // A cancelled run, or one a newer run replaced, opens nothing.
        if (!self || !self->m_noteCapture.finish(token))
            return;
        emit self->noteCaptureChanged();
        NoteProposal proposal{projectId, draft, draft.body, std::nullopt};
        if (const auto* ready = std::get_if<ProjectNoteProposal>(&result.value)) {
            proposal.draft.title = ready->title;
            proposal.draft.tags = ready->tags;
            proposal.draft.body = ready->markdown;
        } else {
            proposal.organizerMessage = std::get<ProjectNoteOrganizerResult::Failed>(result.value).message;
        }
        if (self->openNoteEditor)
            self->openNoteEditor(proposal);
    };
    // The agent may take minutes and a cancelled run is left to finish: each
    // run has a thread of its own rather than one the shared pool needs.
    std::thread([organizer, name = project->name, draft, choice, model, finish, app = QPointer(qApp)] {
        const ProjectNoteOrganizerResult result = organizer.run(name, draft, choice, model);
        if (app)
            QMetaObject::invokeMethod(app, [finish, result] { finish(result); }, Qt::QueuedConnection);
    }).detach();
}

ProjectNoteOrganizer AppEnvironment::noteOrganizer() const
{
    ProjectNoteOrganizer organizer;
    if (m_services.utilityAgents)
        organizer.service = *m_services.utilityAgents;
    return organizer;
}

SessionSummaryRefreshRunner AppEnvironment::summaryRefresher() const
{
    SessionSummaryRefreshRunner runner = SessionSummaryRefreshRunner::standard();
    if (m_services.utilityAgents)
        runner.service = *m_services.utilityAgents;
    return runner;
}

void AppEnvironment::cancelNoteCapture(const QString& panelId)
{
    const NoteCaptureFlow before = m_noteCapture;
    m_noteCapture.cancel(panelId);
    if (!(before == m_noteCapture))
        emit noteCaptureChanged();
}

} // namespace orlo
