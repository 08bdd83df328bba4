/*
 * Keeps a window's modal dialogs in step with the fields of its scene model. The constructor
 * registers, for each surface, how to read its identity, make its dialog and clear its field. sync
 * compares each identity with the one the open dialog was made for, and closes, keeps or makes the
 * dialog accordingly. Model changes reach sync through a queued signal; in the other direction, a
 * dialog the user finishes clears its field. The dialogs built further down send their results
 * back through the model, the workspace controller or the window services.
 */
#include "Orlo/UI/Window/WindowSheets.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloSessionUI/Sessions/SearchView.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Handoff/QuitWarning.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/UI/Settings/ReleaseNotesView.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "Orlo/UI/Feedback/AppDiagnostics.h"
#include "Orlo/UI/Feedback/DiagnosticExportSection.h"
#include "Orlo/UI/Feedback/FeedbackSheet.h"
#include "Orlo/UI/Review/ReviewerSettingsView.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/NewPanel/NewWorkstreamSheet.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Sidebar/WorktreeSheet.h"
#include "Orlo/UI/Skills/SkillsPane.h"
#include "Orlo/UI/Theme/OrloTheme.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The identity of a surface driven by a flag. An invalid QVariant means closed; sync tests
// isValid, so a plain false would count as open.
QVariant present(bool open)
{
    return open ? QVariant(true) : QVariant();
}

// The key tells one value from the next. When it changes while the dialog is open, sync replaces
// the dialog; when it stays the same, the dialog stays.
template <class T>
QVariant presentAs(const std::optional<T>& value, const QString& key)
{
    return value ? QVariant(key) : QVariant();
}

} // namespace

WindowSheets::WindowSheets(WindowSceneModel* model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    WindowSceneModel* w = model;
    // Keyed by the project's id: an offer for "p2" while the sheet for "p1" is open closes that
    // sheet and makes a new one.
    add(QStringLiteral("workstreamOffer"),
        [w] { return presentAs(w->workstreamOffer(), w->workstreamOffer() ? w->workstreamOffer()->id : QString()); },
        [this] { return workstreamSheet(); }, [w] { w->setWorkstreamOffer(std::nullopt); });
    add(QStringLiteral("noteEditor"),
        [w] {
            return presentAs(w->projectNoteEditor(),
                             w->projectNoteEditor() ? w->projectNoteEditor()->id.toString() : QString());
        },
        [this] { return noteEditorSheet(); }, [w] { w->setProjectNoteEditor(std::nullopt); });
    add(QStringLiteral("dispatchOffer"),
        [w] {
            return presentAs(w->dispatchOffer(), w->dispatchOffer() ? w->dispatchOffer()->id.toString() : QString());
        },
        [this] { return worktreeSheet(); }, [w] { w->setDispatchOffer(std::nullopt); });
    add(QStringLiteral("dispatchNotice"), [w] { return presentAs(w->dispatchNotice(), QStringLiteral("notice")); },
        [this, w] { return alert(dispatchNoticeTitle, w->dispatchNotice().value_or(QString())); },
        [w] { w->setDispatchNotice(std::nullopt); });
    add(QStringLiteral("retireNotice"),
        [w] {
            // The key is made of title and message, so a notice with other words replaces the one
            // on screen.
            return presentAs(w->retireNotice(), w->retireNotice() ? w->retireNotice()->title + w->retireNotice()->message
                                                                  : QString());
        },
        [this] { return retireNoticeAlert(); },
        [w] { w->setRetireNotice(std::nullopt); });
    // Dismissing the question in any way counts as the answer to keep the worktree, so whoever
    // waits for the outcome is told.
    add(QStringLiteral("retireQuestion"),
        [w] { return presentAs(w->retireQuestion(), w->retireQuestion() ? w->retireQuestion()->id.toString() : QString()); },
        [this] { return retireQuestionAlert(); }, [w] { w->answerRetire(false); });
    add(QStringLiteral("startupNotice"), [w] { return presentAs(w->startupNotice(), QStringLiteral("notice")); },
        [this, w] { return alert(startupNoticeTitle, w->startupNotice().value_or(QString())); },
        [w] { w->setStartupNotice(std::nullopt); });
    // The one surface whose field lives in this class and not in the model, so its setter has to
    // call sync itself.
    add(QStringLiteral("spaceDeletion"),
        [this] { return presentAs(m_confirmingSpaceDeletion, m_confirmingSpaceDeletion ? m_confirmingSpaceDeletion->id : QString()); },
        [this] { return spaceDeletionAlert(); }, [this] { setConfirmingSpaceDeletion(std::nullopt); });
    add(QStringLiteral("search"), [w] { return present(w->showSearch()); }, [this] { return searchSheet(); },
        [w] { w->setShowSearch(false); });
    add(QStringLiteral("transcript"),
        [w] { return presentAs(w->inspectingSessionId(), w->inspectingSessionId().value_or(QString())); },
        [this] { return transcriptSheet(); }, [w] { w->setInspectingSessionId(std::nullopt); });
    add(QStringLiteral("settings"),
        [w] {
            return presentAs(w->settingsRoute(),
                             w->settingsRoute() ? w->settingsRoute()->id() : QString());
        },
        [this] { return settingsSheet(); }, [w] { w->setSettingsRoute(std::nullopt); });
    add(QStringLiteral("releaseNotes"), [w] { return present(w->showReleaseNotes()); },
        [this] { return releaseNotesSheet(); },
        [w] { w->setShowReleaseNotes(false); });
    // The kind's number is the key, so switching to another kind of feedback while the sheet is
    // open makes a fresh sheet.
    add(QStringLiteral("feedback"),
        [w] { return presentAs(w->feedbackKind(), w->feedbackKind() ? QString::number(int(*w->feedbackKind())) : QString()); },
        [this] { return feedbackSheet(); }, [w] { w->setFeedbackKind(std::nullopt); });
    // Queued, so code that sets several fields in a row is done before sync reads them. Later
    // signals of the same batch find nothing left to do.
    connect(model, &WindowSceneModel::changed, this, &WindowSheets::sync, Qt::QueuedConnection);
}

// Each dialog is disconnected before it is deleted, so its finished handler cannot run on a
// half-destroyed object or clear a model field during teardown.
WindowSheets::~WindowSheets()
{
    for (Surface& surface : m_surfaces) {
        if (surface.dialog) {
            surface.dialog->disconnect(this);
            delete surface.dialog.data();
        }
    }
}

// A new surface starts without a dialog and without remembered identities. The order of the calls
// is the order in which sync visits the surfaces.
void WindowSheets::add(QString name, std::function<QVariant()> identity, std::function<QDialog*()> make,
                       std::function<void()> clear)
{
    m_surfaces.append({std::move(name), std::move(identity), std::move(make), std::move(clear), {}, {}, {}});
}

// Syncs at once, not through the queued signal. This also runs as the surface's clear function
// from the finished handler, which has dropped its dialog by then, so the nested sync does not
// close it a second time.
void WindowSheets::setConfirmingSpaceDeletion(const std::optional<Space>& space)
{
    if (m_confirmingSpaceDeletion == space)
        return;
    m_confirmingSpaceDeletion = space;
    sync();
}

// Null means either that the surface is closed or that no surface has this name.
QDialog* WindowSheets::surface(const QString& name) const
{
    for (const Surface& surface : m_surfaces) {
        if (surface.name == name)
            return surface.dialog;
    }
    return nullptr;
}

// Names come in the order of registration, not in the order the dialogs were opened.
QStringList WindowSheets::openSurfaces() const
{
    QStringList names;
    for (const Surface& surface : m_surfaces) {
        if (surface.dialog)
            names.append(surface.name);
    }
    return names;
}

// One pass brings every surface in line with its identity. A dialog whose value is gone is closed;
// one whose value was replaced is closed and made anew in the same pass, except for a note editor,
// which may refuse.
void WindowSheets::sync()
{
    // Making, closing or opening a dialog can lead back here; the flag turns such a nested call
    // away while the loop holds a reference into the list.
    if (!m_model || !m_window || m_syncing)
        return;
    m_syncing = true;
    for (qsizetype i = 0; i < m_surfaces.size(); ++i) {
        Surface& surface = m_surfaces[i];
        const QVariant wanted = surface.identity();
        if (surface.dialog && (!wanted.isValid() || wanted != surface.shownFor)) {
            // A note editor asks before it drops unsaved text, and stays
            // while the user keeps editing: it closes as the user closes it,
            // and a newer request waits till then.
            if (auto* editor = qobject_cast<ProjectNoteEditor*>(surface.dialog.data())) {
                // Asked once per new value, not again at each later change
                // of the window's state.
                const QVariant newer = wanted.isValid() ? wanted : QVariant(QStringLiteral("cleared"));
                // closeAskedFor starts as an empty QVariant, just like the identity of a cleared
                // field. Compared directly the two would be equal and the editor would not be
                // asked, hence the word "cleared".
                if (surface.closeAskedFor != newer) {
                    surface.closeAskedFor = newer;
                    editor->reject();
                }
                // Nothing is made for this surface in this pass. If the editor did finish, its
                // handler saw a changed identity and queued another sync, which shows the newer
                // request.
                continue;
            }
            // Cleared or replaced elsewhere: close without clearing again.
            QDialog* dialog = surface.dialog;
            // The pointer and the connection go first, because close emits finished and the
            // handler must not take this for the user's doing. Deletion waits for the event loop,
            // so calls still running in the dialog can return.
            surface.dialog = nullptr;
            dialog->disconnect(this);
            dialog->close();
            dialog->deleteLater();
        }
        if (wanted.isValid() && !surface.dialog) {
            QDialog* dialog = surface.make();
            surface.dialog = dialog;
            // Remembers the value the dialog was built for; both the next sync and the finished
            // handler compare against it.
            surface.shownFor = wanted;
            surface.closeAskedFor = QVariant();
            const QString name = surface.name;
            connect(dialog, &QDialog::finished, this, [this, name, dialog] {
                for (Surface& one : m_surfaces) {
                    // Matching the dialog as well as the name keeps a late signal of an older
                    // dialog from closing the record of a newer one.
                    if (one.name == name && one.dialog == dialog) {
                        // Dropped before clear runs, since clearing can start a sync that would
                        // otherwise still see this dialog as open.
                        one.dialog = nullptr;
                        dialog->deleteLater();
                        // A value replaced while the sheet stayed open is
                        // the next one to show, not one to clear.
                        if (one.identity() == one.shownFor)
                            one.clear();
                        else
                            QMetaObject::invokeMethod(this, &WindowSheets::sync, Qt::QueuedConnection);
                    }
                }
            });
            // Returns at once, without a nested event loop; the end is reported through finished,
            // which is why the connection is made first.
            dialog->open();
        }
    }
    m_syncing = false;
}

// The box leaves here with a single button in the reject role. The callers that need more take
// that button as the first in the list, rename it or make it the default, and add their own beside
// it.
QDialog* WindowSheets::alert(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, QString(), QMessageBox::NoButton, m_window);
    PlainText::setMessage(box, title, message);
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

// The layout holds heading, text, stretch and buttons, in that order. settingsSheet inserts its
// sections by counting from the end, so a change of the order here moves them.
QDialog* WindowSheets::standIn(const QString& title, const QString& text, std::function<void()> done)
{
    auto* dialog = new QDialog(m_window);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(text, dialog));
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* doneButton = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, dialog, [dialog, done] {
        // Runs while the dialog is still open. When it clears the field that opened the dialog,
        // the finished handler finds the identity changed and queues a sync in place of clearing
        // again.
        if (done)
            done();
        dialog->accept();
    });
    layout->addWidget(buttons);
    dialog->resize(520, 360);
    return dialog;
}

// Takes its focus from the settings route, and its Done button clears that route itself before
// accepting the dialog.
QDialog* WindowSheets::skillsSheet(const SkillsFocus& focus)
{
    WindowSceneModel* w = m_model;
    auto* dialog = new QDialog(m_window);
    dialog->setWindowTitle(QStringLiteral("Settings"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 10);
    auto* pane = new SkillsPane(focus, w->env()->workspace(), SkillRoots::live(), dialog);
    pane->setObjectName(QStringLiteral("skillsPane"));
    layout->addWidget(pane, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->setContentsMargins(12, 0, 12, 0);
    QPushButton* doneButton = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setAutoDefault(false);
    connect(doneButton, &QPushButton::clicked, dialog, [dialog, w] {
        w->setSettingsRoute(std::nullopt);
        dialog->accept();
    });
    layout->addWidget(buttons);
    // Its own size where the screen has room, else the screen's.
    QSize size(SkillsPane::preferredSize.width(), SkillsPane::preferredSize.height() + 50);
    // boundedTo takes the smaller value for each side: a size of 900 by 750 on a screen with 1280
    // by 700 free becomes 900 by 700.
    if (const QScreen* screen = m_window ? m_window->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size());
    dialog->resize(size);
    return dialog;
}

QDialog* WindowSheets::agentsSettings()
{
    auto* dialog = new QDialog(m_window);
    dialog->setWindowTitle(QStringLiteral("Settings"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new AgentsSettingsView(m_model->env()->customAgents(), m_model->workspace(), nullptr, dialog);
    pane->setObjectName(QStringLiteral("agentsSettings"));
    layout->addWidget(pane, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->setContentsMargins(12, 0, 12, 12);
    // The Close button has the reject role, so it arrives here as rejected. The route is then
    // cleared by the finished handler, not by this dialog.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(860, 640);
    return dialog;
}

QDialog* WindowSheets::workstreamSheet()
{
    const Project parent = m_model->workstreamOffer().value_or(Project{});
    QPointer<WindowSceneModel> model = m_model;
    // The parent's id is copied into the callback, so it does not depend on the offer still being
    // set when the user confirms a name.
    auto* sheet = new NewWorkstreamSheet(parent.name, true, [model, parentId = parent.id](const QString& name) {
        if (!model)
            return;
        // The selection moves only when a workstream was really added; otherwise the current
        // project stays selected.
        if (const std::optional<Project> added = model->workspace()->addWorkstream(name, parentId))
            model->setSelectedProjectId(added->id);
    }, m_window);
    return sheet;
}

QDialog* WindowSheets::worktreeSheet()
{
    // Reading the offer without a check relies on sync, which makes this sheet only while the
    // offer is set. The copy then serves the callbacks after the field is cleared.
    const DispatchWorktreeOffer offer = *m_model->dispatchOffer();
    QPointer<WindowSceneModel> model = m_model;
    // The first callback opens the agent in a new worktree on the chosen branch, the second opens
    // it in the project without one. Both end the same way: a failure becomes the dispatch notice,
    // which is a surface of its own, and a success is revealed in the window.
    auto* sheet = new WorktreeSheet(
        offer.projectName, WorktreeOffer::SheetPurpose::avoidCollision, offer.isGitRepo, offer.suggestedBranch,
        [model, offer](const QString& branch) {
            if (!model)
                return;
            // Created off the main thread; the result comes even after the sheet closed.
            model->workspace()->openWorktreeAgentPanel(
                offer.projectId, branch, offer.agentId, offer.prompt, [model, offer](PanelOpening opened) {
                    // The window's model may be gone by the time the result arrives; then nothing
                    // is reported or revealed.
                    if (!model)
                        return;
                    if (!opened)
                        model->setDispatchNotice(LaunchFailureText::describe(opened.error().value));
                    else
                        model->revealLaunched(*opened, offer.projectId, offer.title);
                });
        },
        [model, offer] {
            if (!model)
                return;
            // Unlike the worktree path, this one has its result at once, so no completion is
            // needed.
            const PanelOpening opened = model->workspace()->openAgentPanel(offer.projectId, offer.agentId, offer.prompt);
            if (!opened)
                model->setDispatchNotice(LaunchFailureText::describe(opened.error().value));
            else
                model->revealLaunched(*opened, offer.projectId, offer.title);
        },
        m_window);
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

QDialog* WindowSheets::noteEditorSheet()
{
    // Needs an open request, which sync ensures by making the editor only for a valid identity.
    const ProjectNoteEditorRequest request = *m_model->projectNoteEditor();
    AppEnvironment* env = m_model->env();
    const auto [choice, model] = env->utilityChoice(request.project.id);
    ProjectNoteEditor::Services services;
    // The organizer is held inside the callback, so the editor does not reach back through the
    // model to run it.
    services.organize = [organizer = env->noteOrganizer()](const QString& name, const ProjectNoteDraft& draft,
                                                           const UtilityAgentPolicy::Choice& choice,
                                                           const std::optional<QString>& model) {
        return organizer.run(name, draft, choice, model);
    };
    auto* editor = new ProjectNoteEditor(request, choice, model, {}, services, m_window);
    editor->setWindowModality(Qt::WindowModal);
    editor->resize(900, 680);
    return editor;
}

QDialog* WindowSheets::searchSheet()
{
    auto* dialog = new QDialog(m_window);
    dialog->setWindowTitle(QStringLiteral("Search Sessions"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    AppEnvironment* env = m_model->env();
    QPointer<WindowSceneModel> model = m_model;
    // Choosing a result focuses the session first and then accepts the dialog, whose finished
    // handler clears the search flag. The dialog owns the view, so the plain pointer to it lives
    // as long as the callback is needed.
    auto* view = new SearchView(
        SearchView::searchIn(env->index()), [](const QString&) { return std::optional<QString>(); },
        [model, dialog](const QString& sessionId) {
            if (model && model->windows().services().focusSession)
                model->windows().services().focusSession(sessionId);
            dialog->accept();
        },
        dialog);
    layout->addWidget(view);
    dialog->resize(640, 480);
    return dialog;
}

QDialog* WindowSheets::transcriptSheet()
{
    const QString sessionId = m_model->inspectingSessionId().value_or(QString());
    auto* dialog = new QDialog(m_window);
    dialog->setWindowTitle(QStringLiteral("Session"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(760, 560);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    // Only the first eight characters of the id are shown: "0a1b2c3d-4e5f" gives "Session
    // 0a1b2c3d". A shorter id appears whole.
    auto* title = new QLabel(QStringLiteral("Session ") + sessionId.left(8), dialog);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), dialog);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);
    auto* divider = new QFrame(dialog);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    // The only item with a stretch factor, so the transcript takes the height the header and
    // divider leave.
    layout->addWidget(new SessionDetailView(sessionId, m_model->env()->index(), {}, dialog), 1);
    return dialog;
}

QDialog* WindowSheets::settingsSheet()
{
    // A settings sheet from the window services takes precedence. If the service is unset or
    // returns null, the panes below are used.
    if (const auto& make = m_model->windows().services().makeSettings) {
        if (QDialog* sheet = make(m_model, m_window))
            return sheet;
    }
    QPointer<WindowSceneModel> model = m_model;
    const SettingsRoute route = m_model->settingsRoute().value_or(SettingsRoute{});
    if (route.pane == SettingsPane::skills)
        return skillsSheet(route.skillsFocus.value_or(SkillsFocus::all()));
    if (route.pane == SettingsPane::agents)
        return agentsSettings();
    const SettingsPane pane = route.pane;
    QDialog* sheet = standIn(QStringLiteral("Settings"), SettingsPanes::title(pane), [model] {
        if (model)
            model->setSettingsRoute(std::nullopt);
    });
    // The section is given functions, not finished data: the diagnostics are gathered when it asks
    // for them. The windows object is held by plain pointer and has to outlive the sheet.
    if (pane == SettingsPane::about) {
        const WorkspaceWindows* windows = &m_model->windows();
        auto* section = new DiagnosticExportSection(
            {[windows] { return diagnosticContributors(*windows); },
             {},
             {},
             [](const QString& path) { TerminalLinkOpener::revealInFileManager(QUrl::fromLocalFile(path)); },
             m_model->env()->feedback()->usageReporter()},
            sheet);
        auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
        // With heading, text, stretch and buttons the count is 4, so index 2 puts the section
        // after the text and before the stretch. The cast above it depends on standIn using a
        // QVBoxLayout.
        layout->insertWidget(layout->count() - 2, section);
    }
    // The reviewer pane is real; the settings window around it is not built yet.
    if (pane == SettingsPane::reviewer) {
        auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
        // Goes in at the same place, but with a stretch factor, so the view grows with the sheet.
        layout->insertWidget(layout->count() - 2, new ReviewerSettingsView(m_model->env()->reviewerPrefs(), sheet), 1);
        sheet->resize(620, 640);
    }
    return sheet;
}

// The service, where set, gets every address whatever its scheme. Without it only web and mail
// addresses go to the desktop; others, such as a file address, are dropped without a message.
void WindowSheets::openUrl(const QUrl& address) const
{
    if (m_model && m_model->windows().services().openUrl) {
        m_model->windows().services().openUrl(address);
        return;
    }
    const QString scheme = address.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        QDesktopServices::openUrl(address);
}

QDialog* WindowSheets::releaseNotesSheet()
{
    const QVariantMap info = BuildInfo::dictionary();
    // A version that is absent or not a string is shown as a dash.
    const QVariant version = info.value(QStringLiteral("CFBundleShortVersionString"));
    // The links of the notes come back through openUrl, and the guarded pointer makes a late click
    // do nothing once this object is gone.
    QPointer<WindowSheets> self = this;
    return new ReleaseNotesView(ReleaseNotesView::bundledNotes(),
                                version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("\u2014"),
                                m_model->releaseNotesPreviousVersion(), BuildInfo::changelogURL(info),
                                [self](const QUrl& address) {
                                    if (self)
                                        self->openUrl(address);
                                },
                                m_window);
}

QDialog* WindowSheets::feedbackSheet()
{
    FeedbackServices* feedback = m_model->env()->feedback();
    // The fallback to a bug report matters only if the kind is cleared between sync's check and
    // this call.
    const FeedbackKind kind = m_model->feedbackKind().value_or(FeedbackKind::bug);
    QPointer<WindowSheets> self = this;
    const auto open = [self](const QUrl& address) {
        if (self)
            self->openUrl(address);
    };
    const WorkspaceWindows* windows = &m_model->windows();
    // The sheet asks for its model itself and passes the parent, so the model's lifetime follows
    // that parent. The same guarded opener serves both the model and the sheet.
    auto* sheet = new FeedbackSheet(
        {[feedback, kind, open](QObject* parent) { return feedback->makeModel(kind, open, parent); },
         [windows] { return diagnosticContributors(*windows); }, feedback->poller(), feedback->destination(), open},
        m_window);
    return sheet;
}

// Works from the shared windows object alone, so the settings and feedback callbacks can call it
// without holding on to a WindowSheets.
DiagnosticContributorList WindowSheets::diagnosticContributors(const WorkspaceWindows& windows)
{
    AppEnvironment* env = windows.env();
    // Without a preferences store the default preferences are reported.
    const NotificationPrefs prefs = env->notificationPrefs() ? env->notificationPrefs()->prefs() : NotificationPrefs();
    // Without an application object the count is 0 and the windows are not asked.
    const int windowCount = QCoreApplication::instance() ? int(windows.openWindows().size()) : 0;
    FeedbackServices* feedback = env->feedback();
    const QString version = feedback->appVersion();
    // A version of "unknown" is passed on as no version, so the report does not present the word
    // as a real one.
    return DiagnosticContributors::all(env->workspace()->workspace(), OrloThemes::rawValue(windows.themeStore()->theme()),
                                       prefs.attentionEnabled, prefs.muted, windowCount,
                                       version == QLatin1String("unknown") ? std::nullopt : std::optional<QString>(version),
                                       feedback->buildNumber(), OSVersionName::running());
}

QDialog* WindowSheets::retireNoticeAlert()
{
    const RetireNotice::Content notice = m_model->retireNotice().value_or(RetireNotice::Content{});
    QDialog* dialog = alert(notice.title, notice.message);
    // Without an offer the plain alert with its single OK button is enough.
    if (!notice.offersRemoval)
        return dialog;
    // Kept for files git ignores: the removal is offered, and asks first.
    auto* box = static_cast<QMessageBox*>(dialog);
    box->setObjectName(QStringLiteral("retireNotice"));
    QPushButton* remove = box->addButton(QStringLiteral("Remove\u2026"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("offerRemoval"));
    QPushButton* ok = static_cast<QPushButton*>(box->buttons().constFirst());
    // Enter and Escape both mean OK, so going on to the removal takes a deliberate choice of the
    // other button.
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QPointer<WindowSceneModel> model = m_model;
    // The question is copied because the notice is cleared when the box finishes. Choosing the
    // button removes nothing yet; it opens the retire question, with an empty completion as nobody
    // here waits for the outcome.
    connect(box, &QMessageBox::buttonClicked, this, [model, remove, question = *notice.offersRemoval](QAbstractButton* clicked) {
        if (model && clicked == remove)
            model->askRetire(question, {});
    });
    return box;
}

// Needs an open question, as sync guarantees. Nothing is removed here: the answer goes to the
// model, which holds the completion.
QDialog* WindowSheets::retireQuestionAlert()
{
    const RetireNotice::Content asked = RetireNotice::question(*m_model->retireQuestion());
    auto* box = static_cast<QMessageBox*>(alert(asked.title, asked.message));
    box->setObjectName(QStringLiteral("retireQuestion"));
    // File and folder names are plain text: the main text holds them all, as
    // the informative text takes no text format.
    box->setInformativeText(QString());
    // Replaces the text alert had set, so title and message stand in one field with an empty line
    // between them.
    box->setText(asked.title + QStringLiteral("\n\n") + asked.message);
    QPushButton* keep = static_cast<QPushButton*>(box->buttons().constFirst());
    keep->setText(QStringLiteral("Keep It"));
    keep->setObjectName(QStringLiteral("keepWorktree"));
    QPushButton* remove = box->addButton(QStringLiteral("Remove Worktree"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removeWorktree"));
    // Keeping is both the default and the Escape answer, so a stray key press does not remove a
    // worktree.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    QPointer<WindowSceneModel> model = m_model;
    // Told before the box finishes, which answers "keep" to anything left open.
    connect(box, &QMessageBox::buttonClicked, this, [model, remove](QAbstractButton* clicked) {
        if (model && clicked == remove)
            model->answerRetire(true);
    });
    return box;
}

QDialog* WindowSheets::spaceDeletionAlert()
{
    // A copy, since the field is cleared when the box finishes while the callback below still
    // needs the id.
    const Space space = *m_confirmingSpaceDeletion;
    QList<NotesAtRisk::Candidate> panels;
    WorkspaceController* controller = m_model->workspace();
    // Panels of all the space's projects are collected, each with whether it is running now. The
    // warning is worded from those NotesAtRisk picks out, as things stand when the alert is made.
    for (const Project& project : space.projects) {
        for (const Panel& panel : project.panels)
            panels.append({panel.id, panel.title, panel.kind, controller->isRunning(panel.id), std::nullopt});
    }
    QDialog* box = alert(QStringLiteral("Delete \u201c") + space.name + QStringLiteral("\u201d?"), RemovalWarning::message(NotesAtRisk::among(panels)));
    auto* messageBox = static_cast<QMessageBox*>(box);
    auto* cancel = static_cast<QPushButton*>(messageBox->buttons().constFirst());
    cancel->setText(QStringLiteral("Cancel"));
    QPushButton* remove = messageBox->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // Done after both buttons exist, so that Cancel and not Delete is the default.
    WindowAlert::makeCancelDefault(messageBox, cancel);
    QPointer<WindowSceneModel> model = m_model;
    // The space is removed by its id through the controller. Cancelling only finishes the box, and
    // its handler then clears the pending confirmation.
    connect(remove, &QPushButton::clicked, this, [model, id = space.id] {
        if (model)
            model->workspace()->removeSpace(id);
    });
    return box;
}

} // namespace orlo
