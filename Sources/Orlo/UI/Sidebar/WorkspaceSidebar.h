#pragma once

#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/SidebarContext.h"
#include "Orlo/UI/Sidebar/SidebarGeometry.h"
#include "Orlo/UI/Sidebar/SpaceSwipe.h"
#include "OrloCore/Attention/NotchChipState.h"
#include "OrloShell/Launch/AgentArgv.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace orlo {

class AttentionInboxSection;
class ProjectListView;
class SidebarLaunches;
class SpaceCreatePanel;
class SpaceHeaderView;
class SpacesRow;
class WorktreeSheet;

// The view state of one sidebar, never persisted.
struct SidebarState {
    std::optional<QString> displayedSpaceId;
    SpaceSlide::Edge slideEdge = SpaceSlide::Edge::trailing;
    SpaceSwipe swipe;
    QSet<QString> expandedSubagentParents;
    std::optional<DropIndicator> dropIndicator;
    QHash<QString, qreal> cardHeights;
    std::optional<QString> panelDropTarget; // "row:<panel id>" or "grid:<grid id>"
    std::optional<QString> newPanelTrayProjectId;
    WorktreeOffer::Placement newPanelTrayPlacement = WorktreeOffer::Placement::ask;
    NewPanelTrayPage newPanelTrayPage = NewPanelTrayPage::panels();
    std::optional<QString> dismissedUpdateVersion;
    bool creatingSpace = false;
    std::optional<QString> worktreeError;
};

// The window's left column: the attention inbox, the displayed space's
// header and project cards with their panels, and the spaces row. It keeps
// only view state: every change goes through the workspace controller, the
// layout state and the window's callbacks. It refreshes (coalesced, once per
// turn of the event loop) whenever a model it reads announces a change, and
// re-uses its cards and rows, so a refresh costs little more than the rows
// that changed. Main thread only.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT

public:
    WorkspaceSidebar(SidebarModels models, SidebarCallbacks callbacks, SidebarDialogs dialogs = SidebarDialogs::defaults(),
                     QWidget* parent = nullptr);
    ~WorkspaceSidebar() override;

    // The window's values for the next refresh.
    void setValues(SidebarValues values);
    const SidebarValues& values() const { return m_values; }
    const SidebarModels& models() const { return m_models; }
    const SidebarCallbacks& callbacks() const { return m_callbacks; }
    SidebarDialogs& dialogs() { return m_dialogs; }
    SidebarState& state() { return m_state; }
    const SidebarState& state() const { return m_state; }

    // Refreshes now (tests and benchmarks; otherwise coalesced).
    void refreshNow();
    void scheduleRefresh();
    // A repository's branches changed: only the cards made show them, and no
    // card's height follows from them, so only those are told (a space may
    // hold thousands of repositories whose first scans land many times a
    // second); a whole refresh already due covers it.
    void scheduleCardRefresh();
    int refreshCount() const { return m_refreshCount; }

    // The space whose content is on screen.
    std::optional<Space> displayedSpace() const;
    // Horizontal scroll: may switch to the neighbouring space.
    void handleScroll(const ScrollEvent& event);
    // Opens the space creation panel (the new-space button, or the window).
    void beginSpaceCreation();
    void endSpaceCreation();
    // A menu command's or shortcut's request for the selected project's tray.
    void requestNewPanelTray(const NewPanelTrayRequest& request);

    // Selection, shared by every control: select the project and leave home.
    std::optional<QString> selectedProjectId() const;
    void selectProject(const QString& projectId);
    QSet<QString> collapsedProjectIds() const;
    void toggleCollapsed(const QString& projectId);
    // Shows a newly opened panel: selects it, shows its pane, focuses it.
    enum class RevealFocus { terminal, addressBar, none };
    void reveal(const Panel& panel, const QString& projectId, RevealFocus focus);

    // The panels a project card lists as rows (not in a grid, not closing).
    QList<Panel> ungroupedPanels(const Project& project) const;
    // A row's inputs as the live state gives them now.
    PanelRowInputs rowInputs(const Panel& panel, const Project& project, bool isCompact);
    QColor accent() const;
    // Whether a project's folder was missing when last looked at (looked at
    // off the main thread, at most every two seconds).
    bool isMissing(const Project& project) const;

    // Drop marks of rows and grid cards while a panel is dragged.
    void targeting(const QString& key, bool isTargeted);

    // Sheets, alerts and confirmations.
    void showLaunchError(const QString& text);
    void renameProject(const Project& project);
    void createWorkstream(const Project& project);
    void confirmProjectRemoval(const Project& project);
    void confirmIdleSweep(const QStringList& panelIds);
    void confirmSpaceDeletion(const Space& space);
    // The agent panels of the displayed space an idle sweep may close.
    QStringList idleSweepIds() const;
    // The most pressing pending state among a space's panels.
    std::optional<NotchChipState::Tint> spacePendingTint(const Space& space) const;

    SidebarLaunches* launches() const { return m_launches; }
    ProjectListView* projectList() const { return m_projectList; }
    SpaceHeaderView* spaceHeader() const { return m_header; }
    SpacesRow* spacesRow() const { return m_spacesRow; }
    SpaceCreatePanel* spaceCreatePanel() const { return m_createPanel; }
    AttentionInboxSection* inboxSection() const { return m_inbox; }

    // The clock of the swipe's pause rule (tests replace it).
    std::function<qint64()> nowMilliseconds;

signals:
    void refreshed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followActiveSpace();
    void presentPendingFork();
    void presentTimedOutHandoff();
    void lookForMissingFolders(const QList<Project>& projects);

    SidebarModels m_models;
    SidebarCallbacks m_callbacks;
    SidebarDialogs m_dialogs;
    SidebarValues m_values;
    SidebarState m_state;
    QTimer m_refreshTimer;
    int m_refreshCount = 0;

    QVBoxLayout* m_column = nullptr;
    AttentionInboxSection* m_inbox = nullptr;
    QWidget* m_inboxDivider = nullptr;
    QStackedLayout* m_spaceArea = nullptr;
    QWidget* m_browsing = nullptr;
    SpaceHeaderView* m_header = nullptr;
    ProjectListView* m_projectList = nullptr;
    SpaceCreatePanel* m_createPanel = nullptr;
    SpacesRow* m_spacesRow = nullptr;
    SidebarLaunches* m_launches = nullptr;
    std::optional<QString> m_presentedForkId;
    bool m_handoffAlertShown = false;
    QWidget* m_scrollCatcher = nullptr;
    std::optional<QString> m_followedActiveId;
    QSet<QString> m_missingPaths;
    QElapsedTimer m_missingCheckedAt;
    bool m_missingCheckRunning = false;
    bool m_cardRefreshQueued = false;
};

} // namespace orlo
