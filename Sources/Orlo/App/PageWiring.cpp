/*
 * Builds the page factory from which windows create their review, agent review, changes, project,
 * transcript and document pages. A builder copies a page's arguments into a context or a set of
 * actions, adds models and preferences from the application environment where the page needs them,
 * and returns a new widget. The environment is looked up through a guarded pointer when a page is
 * opened, so a page made after it is gone gets just its arguments and callbacks. connectFrames
 * handles the request from a panel header, finding the panel's project and opening the review in a
 * window for it.
 */
#include "Orlo/App/PageWiring.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Notes/EditorMenu.h"
#include "Orlo/UI/Notes/ProjectNotesPane.h"
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"
#include "Orlo/UI/Review/AgentReviewPage.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "Orlo/UI/Review/ReviewPage.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/EditorHandoff.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QDir>
#include <QPointer>
#include <QSettings>

#include <thread>
#include <tuple>

namespace orlo::PageWiring {

namespace {

// Opens a file of a diff in the editor used last (or the first installed
// one), else in its default application. The editor's tool may take a
// while: it runs on a thread of its own with its own view of the settings.
std::function<void(const EditorLink&)> editorOpener(AppEnvironment& environment)
{
    // Just the path is captured, so the detached thread holds no pointer into the environment and
    // may outlive it. Without settings the path is empty.
    const QString settingsFile = environment.settings() ? environment.settings()->fileName() : QString();
    return [settingsFile](const EditorLink& link) {
        // The file is looked at again on the thread: one (or a lock) that
        // cannot be used leaves the choice to a scratch file, never a wait.
        std::thread([settingsFile, link] {
            // The references captured here point at the thread lambda's own copies, not at the
            // caller's link, which may be gone by now.
            SettingsFile::withSettings(settingsFile, [&](QSettings& defaults) {
                const QList<Editor> editors = EditorHandoff::ordered(EditorHandoff::installed(), EditorHandoff::lastUsed(defaults));
                const std::optional<Editor> editor = editors.isEmpty() ? std::nullopt : std::optional(editors.first());
                const std::optional<int> line = link.line ? std::optional(int(*link.line)) : std::nullopt;
                EditorHandoff::open(editor, link.path, line, defaults);
            });
        }).detach();
    };
}

// Returns a builder, not a page. The lambda outlives this call and may run much later, so it holds
// a guarded pointer in place of the reference.
std::function<QWidget*(const ReviewPageArgs&)> reviewPage(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    // Made once with the builder and copied into each review page, so the settings path is the one
    // found when the factory was built.
    const auto openEditor = editorOpener(environment);
    return [env, openEditor](const ReviewPageArgs& args) -> QWidget* {
        ReviewPageContext context;
        context.target = args.target;
        context.agentId = args.agentId;
        context.configDir = args.configDir;
        if (env) {
            context.reviewerPrefs = env->reviewerPrefs();
            context.model = env->reviewModel();
            context.layoutPrefs = env->reviewLayoutPrefs();
        }
        context.onClose = args.onClose;
        context.onRetireOffered = args.onRetireOffered;
        context.onOpenAgentReview = args.onOpenAgentReview;
        context.onEditorLink = openEditor;
        return new ReviewPage(std::move(context));
    };
}

std::function<QWidget*(const AgentReviewPageArgs&)> agentReviewPage(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    return [env](const AgentReviewPageArgs& args) -> QWidget* {
        AgentReviewPageContext context;
        context.target = args.target;
        if (env) {
            context.model = env->agentReviewModel();
            // The page gets the review model beside its own, through the same accessor that
            // reviewPage uses.
            context.reviews = env->reviewModel();
            context.layoutPrefs = env->reviewLayoutPrefs();
        }
        context.agentId = args.agentId;
        context.configDir = args.configDir;
        context.modelId = args.modelId;
        context.onClose = args.onClose;
        context.onCopy = args.onCopy;
        context.onAddAsNext = args.onAddAsNext;
        context.onDispatch = args.onDispatch;
        return new AgentReviewPage(std::move(context));
    };
}

std::function<QWidget*(const ChangesPageArgs&)> changesPage(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    return [env](const ChangesPageArgs& args) -> QWidget* {
        ChangesPageContext context;
        context.project = args.project;
        if (env) {
            context.viewState = env->viewState();
            context.index = env->index();
        }
        context.onOpenSession = args.onOpenSession;
        context.onClose = args.onClose;
        // fromLocalFile treats the text as a plain path, so a "#" or "%" in a file name stays part
        // of the name, where parsing it as a URL could cut or decode it.
        context.onReveal = [](const QString& path) { TerminalLinkOpener::revealInFileManager(QUrl::fromLocalFile(path)); };
        context.fillEditorMenu = [](QMenu* menu, const QString& path) {
            // This page's callback carries no folder flag, so the scope is fixed to a file; the
            // project page's callback has to choose.
            EditorMenu::fill(menu, path, std::nullopt, EditorMenu::Scope::file);
        };
        return new ChangesPage(std::move(context));
    };
}

// The project page: its files, notes and history, over the environment's
// workspace, layout model, index and attention.
std::function<QWidget*(const ConfigPageArgs&)> configPage(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    return [env](const ConfigPageArgs& args) -> QWidget* {
        ProjectConfigPanelContext context;
        context.project = args.project;
        context.home = QDir::homePath();
        if (env) {
            context.workspace = env->workspace();
            context.viewState = env->viewState();
        }
        // Gathers the inputs at each call, not when the page opens, so live sessions and attention
        // flags are those of the moment. With the environment gone, the project alone is filled
        // in.
        context.historyInputs = [env](const Project& project) {
            ProjectHistoryInputs inputs;
            inputs.project = project;
            if (!env)
                return inputs;
            inputs.workspace = env->workspace()->workspace();
            inputs.index = env->index();
            inputs.sessionWorkstreams = env->intentModel()->sessionWorkstreams();
            inputs.liveSessionIds = env->liveSessionIds();
            // Copies just the kind of each flagged entry under the same key; the rest of the entry
            // is not passed on.
            for (auto it = env->attention()->flagged().cbegin(); it != env->attention()->flagged().cend(); ++it)
                inputs.attentionKinds.insert(it.key(), it->kind);
            inputs.homeConfigDir = env->claudeHomeConfigDir();
            inputs.codexHomeConfigDir = env->codexHomeConfigDir();
            inputs.identityRoot = env->identitiesRoot();
            return inputs;
        };
        context.onOpenSession = args.onOpenSession;
        context.onOpenSkills = args.onOpenSkills;
        context.onClose = args.onClose;
        context.onReveal = [](const QString& path) { TerminalLinkOpener::revealInFileManager(QUrl::fromLocalFile(path)); };
        context.fillEditorMenu = [](QMenu* menu, const QString& path, bool isFolder) {
            EditorMenu::fill(menu, path, std::nullopt, isFolder ? EditorMenu::Scope::folder : EditorMenu::Scope::file);
        };
        // Builds the notes pane on request. Without the environment the pane is still made, with a
        // default choice, no model and no organize function set here.
        context.makeNotes = [env](const Project& project, const std::optional<QString>& requested,
                                  QWidget* parent) -> QWidget* {
            UtilityAgentPolicy::Choice choice;
            std::optional<QString> model;
            ProjectNotesPane::Services services;
            if (env) {
                // The agent choice and model are looked up by project id, so two projects can open
                // their notes with different ones.
                std::tie(choice, model) = env->utilityChoice(project.id);
                // The organizer is fetched once, as the pane is made, and held by the callback
                // itself, so a later call does not need the environment.
                services.editor.organize = [organizer = env->noteOrganizer()](
                                               const QString& name, const ProjectNoteDraft& draft,
                                               const UtilityAgentPolicy::Choice& choice,
                                               const std::optional<QString>& model) {
                    // choice and model are the arguments of this call and hide the outer variables
                    // of the same names, so the values passed by the pane count, not those read
                    // when it was made.
                    return organizer.run(name, draft, choice, model);
                };
            }
            return new ProjectNotesPane(project, choice, model, requested, services, parent);
        };
        context.requestNote = [](QWidget* notes, const std::optional<QString>& requested) {
            // The pane comes back as a plain widget. The checked cast turns a null or a widget of
            // another class into a null pointer, and the request is then dropped.
            if (auto* pane = qobject_cast<ProjectNotesPane*>(notes))
                pane->setRequestedSelection(requested);
        };
        return new ProjectConfigPanel(std::move(context));
    };
}

// A past session's conversation with its memory card; a refresh runs the
// environment's own pass.
std::function<QWidget*(const TranscriptPageArgs&)> transcriptPage(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    return [env](const TranscriptPageArgs& args) -> QWidget* {
        TranscriptViewerPanel::Actions actions;
        actions.onClose = args.onClose;
        actions.summaryProvider = args.summaryProvider;
        actions.onSaveSummary = args.onSaveSummary;
        // Stays null when the environment is gone, and is passed to the panel that way; the
        // refresh action is then left unset too.
        std::shared_ptr<SessionIndex> index;
        if (env) {
            // The refresher is moved into the callback's own capture, so a refresh started later
            // does not go back to the environment.
            actions.refresh = [runner = env->summaryRefresher()](const SessionSummaryRefreshInput& input) {
                return runner.run(input);
            };
            index = env->index();
        }
        return new TranscriptViewerPanel(args.row, index, actions);
    };
}

// Needs nothing from the environment, so it is a plain function stored directly in the factory,
// not one that returns a builder.
QWidget* documentPage(const DocumentPageArgs& args)
{
    DocumentReaderPane::Actions actions;
    actions.onClose = args.onClose;
    actions.onOpenDocument = args.onOpenDocument;
    actions.onBackToPanels = args.onBackToPanels;
    return new DocumentReaderPane(args.url, actions);
}

} // namespace

PageFactory make(AppEnvironment& environment, WindowSceneModel* window)
{
    (void)window;
    // Only the builders are made here; no page exists until a window calls one of them with its
    // arguments.
    PageFactory pages;
    pages.review = reviewPage(environment);
    pages.agentReview = agentReviewPage(environment);
    pages.changes = changesPage(environment);
    pages.config = configPage(environment);
    pages.transcript = transcriptPage(environment);
    pages.document = documentPage;
    return pages;
}

std::function<PageFactory(WindowSceneModel*)> factory(AppEnvironment& environment)
{
    QPointer<AppEnvironment> env(&environment);
    // With the environment gone the window gets a factory without builders, which shows
    // placeholders in place of pages.
    return [env](WindowSceneModel* window) { return env ? make(*env, window) : PageFactory{}; };
}

void connectFrames(AppEnvironment& environment, PanelFrames* frames, WorkspaceWindows& windows)
{
    QPointer<AppEnvironment> env(&environment);
    QPointer<WorkspaceWindows> shown(&windows);
    // Replaces whatever onReview held before. Both pointers are guarded because the frames may
    // keep this callback longer than the environment or the windows live.
    frames->services().onReview = [env, shown](const Panel& panel, const QString& branch) {
        if (!env || !shown)
            return;
        // The header passes a panel without its project, so the owner is found by searching the
        // workspace at the time of the click.
        std::optional<Project> owner;
        forEachPanel(env->workspace()->workspace(), [&](const Project& project, const Panel& each) {
            // The walk goes on after a match, so the check on owner keeps the first one. The
            // project is copied, which lets it be used after the walk ends.
            if (!owner && each.id == panel.id)
                owner = project;
        });
        // A panel that has left the workspace since the header was drawn has no owner, and the
        // click does nothing.
        if (!owner)
            return;
        // Without a target window for the project the request is dropped; no window is opened
        // here.
        if (WindowSceneModel* window = shown->registry()->targetWindow(owner->id))
            DetailPages::reviewBranch(window, *owner, branch);
    };
}

} // namespace orlo::PageWiring
