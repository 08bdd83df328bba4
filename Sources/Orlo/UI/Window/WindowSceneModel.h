#pragma once

#include "OrloCore/Layout/PaneGrid.h"
#include "OrloCore/Models/Project.h"
#include "OrloShell/Git/WorktreeRetirement.h"
#include "OrloShell/Handoff/RetireNotice.h"
#include "Orlo/Environment/SkyField.h"
#include "Orlo/UI/Sidebar/SidebarWalk.h"
#include "Orlo/UI/Window/WindowLaunchSpec.h"
#include "Orlo/UI/Window/WindowSurfaces.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

class AppEnvironment;
class NavigatorController;
class WorkspaceController;
class WorkspaceWindows;

// What one workspace window holds that is not the workspace's: the project it
// shows, whether the home screen shows instead, folded sidebar projects, the
// sheets, alerts and overlays that are open, the sky view's selection and the
// break's state, and its platform window. Every surface of the window is
// driven by one field here: a present value or a true flag opens it, closing
// it clears the field. Each setter signals `changed` only on a real change.
// Main thread; one per window, kept for the window's life.
class WindowSceneModel : public QObject {
    Q_OBJECT

public:
    WindowSceneModel(const WindowLaunchSpec& spec, WorkspaceWindows& windows, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    WorkspaceWindows& windows() const { return m_windows; }
    AppEnvironment* env() const;
    WorkspaceController* workspace() const;

    // The platform window, once the window knows it.
    QWidget* nsWindow() const { return m_nsWindow; }
    void setNsWindow(QWidget* window) { m_nsWindow = window; }

#define ORLO_SCENE_FIELD(Type, name, setter)                                                                        \
public:                                                                                                             \
    const Type& name() const { return m_##name; }                                                                  \
    void setter(const Type& value)                                                                                 \
    {                                                                                                              \
        if (m_##name == value)                                                                                     \
            return;                                                                                                \
        m_##name = value;                                                                                          \
        emit changed();                                                                                            \
    }                                                                                                              \
                                                                                                                   \
private:                                                                                                           \
    Type m_##name{};

    ORLO_SCENE_FIELD(QSet<QString>, collapsedProjectIds, setCollapsedProjectIds)
    ORLO_SCENE_FIELD(bool, homeSelected, setHomeSelected)
    ORLO_SCENE_FIELD(std::optional<NewPanelTrayRequest>, newPanelTrayRequested, setNewPanelTrayRequested)
    ORLO_SCENE_FIELD(std::optional<QString>, inspectingSessionId, setInspectingSessionId)
    ORLO_SCENE_FIELD(bool, showSearch, setShowSearch)
    ORLO_SCENE_FIELD(std::optional<SettingsRoute>, settingsRoute, setSettingsRoute)
    ORLO_SCENE_FIELD(bool, showReleaseNotes, setShowReleaseNotes)
    ORLO_SCENE_FIELD(std::optional<FeedbackKind>, feedbackKind, setFeedbackKind)
    ORLO_SCENE_FIELD(std::optional<ProjectNoteEditorRequest>, projectNoteEditor, setProjectNoteEditor)
    ORLO_SCENE_FIELD(bool, showUpdateCompleteToast, setShowUpdateCompleteToast)
    ORLO_SCENE_FIELD(std::optional<QString>, releaseNotesPreviousVersion, setReleaseNotesPreviousVersion)
    ORLO_SCENE_FIELD(bool, sidebarHidden, setSidebarHidden)
    ORLO_SCENE_FIELD(bool, pendingSpaceCreation, setPendingSpaceCreation)
    ORLO_SCENE_FIELD(std::optional<Project>, workstreamOffer, setWorkstreamOffer)
    ORLO_SCENE_FIELD(bool, resumeAddProjectAfterSpaceCreation, setResumeAddProjectAfterSpaceCreation)
    ORLO_SCENE_FIELD(std::optional<DispatchWorktreeOffer>, dispatchOffer, setDispatchOffer)
    ORLO_SCENE_FIELD(std::optional<QString>, dispatchNotice, setDispatchNotice)
    ORLO_SCENE_FIELD(std::optional<RetireNotice::Content>, retireNotice, setRetireNotice)
    ORLO_SCENE_FIELD(std::optional<RetireQuestion>, retireQuestion, setRetireQuestion)
    // Start-up damage and other one-time notices of the application.
    ORLO_SCENE_FIELD(std::optional<QString>, startupNotice, setStartupNotice)
    ORLO_SCENE_FIELD(bool, skyViewShowing, setSkyViewShowing)
    ORLO_SCENE_FIELD(std::optional<QString>, skySelectedPanelId, setSkySelectedPanelId)
    ORLO_SCENE_FIELD(bool, keyMapShowing, setKeyMapShowing)
    ORLO_SCENE_FIELD(BreakProvider, breakProvider, setBreakProvider)
    ORLO_SCENE_FIELD(bool, breakShowing, setBreakShowing)
    ORLO_SCENE_FIELD(BreakState, breakState, setBreakState)
    ORLO_SCENE_FIELD(BreakMode, breakMode, setBreakMode)
#undef ORLO_SCENE_FIELD

public:
    const std::optional<QString>& selectedProjectId() const { return m_selectedProjectId; }
    // Signals selectedProjectIdChanged besides changed.
    void setSelectedProjectId(const std::optional<QString>& id);

    // ------------------------------------------------------------ selection and projects

    // The selected project; with none selected, the first project of the
    // active space that has a panel.
    std::optional<Project> selectedProject() const;
    void selectSpace(const QString& spaceId);
    // Asks for a folder (or for a first space) and adds it as a project, or
    // offers a workstream when it is already a project of the space.
    void addProject();
    void addSuggested(const QString& path);
    // Retires the worktree that has the branch checked out
    // (WorktreeRetiring), off the main thread; done(true) when nothing needs
    // saying. done runs even when the window is gone. What keeps it is told
    // in a notice; the user is asked as `asking` says, told which ignored
    // files go with the folder; keeping it needs no saying.
    void retire(const QString& repoPath, const QString& branch, std::function<void(bool)> done = {},
                WorktreeRetirement::Asking asking = WorktreeRetirement::Asking::withIgnoredFiles);
    // Asks the question; done gets the outcome of the answer.
    void askRetire(const RetireQuestion& question, std::function<void(bool)> done);
    // The user's answer to the open retire question (nothing without one).
    void answerRetire(bool remove);
    // The open panels whose folder is in the worktree, by their names.
    QStringList panelsWorkingIn(const QString& worktreePath) const;
    void run(const DispatchPlan& plan, AgentID agent, const std::optional<QString>& title);
    void revealLaunched(const std::optional<Panel>& panel, const QString& projectId, const std::optional<QString>& title);
    // The terminal's selected text becomes a next step of the panel's branch
    // (the branch is read off the main thread).
    void captureSelectionAsNext(const QString& panelId, const QString& projectId);
    void captureSelectionAsProjectNote();
    // Closes settings, search, release notes, the space sheet, the worktree
    // offer and the transcript sheet.
    void dismissModalSurfaces();

    // ------------------------------------------------------------ sky view and break

    // The sky view's columns over the workspace's spaces and the live facts
    // of now.
    QList<SkySpaceBlock> skyBlocks() const;
    void openSkyView();
    void skyCycle(bool forward);
    void skyCommit();
    void closeSkyView();
    bool breakCovering() const { return m_breakShowing && m_breakMode == BreakMode::full; }
    void openBreak();
    void closeBreak();
    void shrinkBreak();
    void growBreak();
    void switchBreakProvider(const BreakProvider& provider);
    void breakAnnounced(const QList<InboxRow>& rows);
    void dismissBreakCard(const QString& id);
    void breakEscape();
    void breakCommit();
    const QHash<QString, QUrl>& breakResumeURLs() const { return m_breakResumeURLs; }

    // ------------------------------------------------------------ keyboard and panels

    // The one way to bring a panel on screen in this window.
    void showPanel(const QString& panelId, const QString& projectId);
    void step(int delta);
    void moveFocus(PaneEdge edge);
    void stepSidebar(int delta);
    void selectSpaceAt(int index);
    void selectPanelAt(int index);
    NavigatorController* focusedNavigator() const;
    void closeActivePanel();
    void closeActivePanelWithoutHandoff();
    void removeActivePanelFromView();

signals:
    void changed();
    void selectedProjectIdChanged();

private:
    std::optional<SidebarStop> currentSidebarStop() const;
    // The project and its active panel the panel actions act on.
    std::optional<Panel> activePanel() const;
    void recordBreakPosition();
    void renderBreakMini();

    QUuid m_id;
    WorkspaceWindows& m_windows;
    std::optional<QString> m_selectedProjectId;
    QHash<QString, QUrl> m_breakResumeURLs;
    // The completion of the open retire question.
    std::function<void(bool)> m_retireAnswered;
    QPointer<QWidget> m_nsWindow;
};

} // namespace orlo
