/*
 * Builds one workspace window (sidebar, detail page, tool bar, overlays) and keeps it matching its
 * scene model. Signals from the model, the controller, the view state and the environment lead to
 * refresh(), which reads the current values again and passes them on to the banner, the title, the
 * detail page and the overlays. User actions change the model, not the widgets, and the change
 * comes back through refresh(). The first show registers the window, its first paint then starts
 * the environment, and closing or destroying it takes it out of the registry. One filter on the
 * application serves both that first paint and Escape.
 */
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/Caches/OllamaModelsCache.h"
#include "OrloCore/Memory/MemoryCards.h"

#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalPanelContent.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "OrloChromium/OrloChromiumBridge.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Dictation/DictationViews.h"
#include "Orlo/Sky/SkyViewChip.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/DeviceSystemChrome.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/TitlebarBlend.h"
#include "Orlo/UI/Chrome/NoticeBanner.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/KeyMap/KeyMapOverlayView.h"
#include "Orlo/UI/Panes/PanelCarousel.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowBacking.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Orlo/UI/Window/WindowToolbar.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include "OrloCore/Foundation/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QDesktopServices>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace orlo {

WorkspaceWindow::WorkspaceWindow(WorkspaceWindows& windows, const WindowLaunchSpec& spec, QWidget* parent)
    : QMainWindow(parent)
    , m_windows(windows)
    , m_model(new WindowSceneModel(spec, windows, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // An alpha channel wherever a compositing manager runs, so the glass
    // theme can switch on while the window is open; the backing paints it
    // opaque otherwise. Without one no window is see-through, and the X
    // server would draw a window with an alpha channel offscreen first.
    if (ThemeApplier::compositing())
        setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Orlo"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1280, 800);
    m_model->setNsWindow(this);

    // The backing holds the split and is also the parent of the overlays, so an overlay covers
    // both columns but not the tool bar, which lies outside it.
    m_backing = new WindowBacking(this);
    auto* backingLayout = new QVBoxLayout(m_backing);
    backingLayout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, m_backing);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    backingLayout->addWidget(m_split);

    m_sidebarColumn = new QWidget(m_split);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    const auto& makeSidebar = windows.services().makeSidebar;
    // The factory may be unset or return null; the column then stays empty but keeps its minimum
    // width.
    if (QWidget* sidebar = makeSidebar ? makeSidebar(m_model) : nullptr)
        sidebarLayout->addWidget(sidebar);

    m_detailColumn = new QWidget(m_split);
    m_detailColumn->setObjectName(QStringLiteral("detailColumn"));
    auto* detailLayout = new QVBoxLayout(m_detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 10);
    detailLayout->setSpacing(0);
    m_banner = new NoticeBanner(m_detailColumn);
    detailLayout->addWidget(m_banner);
    m_detail = new QStackedWidget(m_detailColumn);
    detailLayout->addWidget(m_detail, 1);
    const auto& makeHome = windows.services().makeHome;
    m_home = makeHome ? makeHome(m_model) : nullptr;
    if (!m_home) {
        auto* label = new QLabel(QStringLiteral("Pick a project in the sidebar, or add one."));
        label->setAlignment(Qt::AlignCenter);
        label->setObjectName(QStringLiteral("homePage"));
        m_home = label;
    }
    m_detail->addWidget(m_home);
    m_split->addWidget(m_sidebarColumn);
    m_split->addWidget(m_detailColumn);
    // Index 1 is the detail column, so it takes the extra width when the window grows and the
    // sidebar keeps its own.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({sidebarDefaultWidth, 1000});
    setCentralWidget(m_backing);
    // Keeps a title strip of the window's own free of painted backgrounds.
    auto* blendAnchor = new QWidget(m_backing);
    blendAnchor->setObjectName(QStringLiteral("titlebarBlend"));
    blendAnchor->setFixedSize(0, 0);
    m_titlebarBlend = new FullScreenTitlebarBlend(blendAnchor);

    buildToolbar();
    m_sheets = new WindowSheets(m_model, this);

    WorkspaceController* controller = m_model->workspace();
    AppEnvironment* env = m_model->env();
    // The starting count is taken before the connection below, so panels that are already open do
    // not count as newly opened. With 3 panels open, a first change that leaves 3 keeps the home
    // screen; starting from 0 it would leave it.
    m_panelCount = env->totalPanelCount();
    connect(m_model, &WindowSceneModel::changed, this, &WorkspaceWindow::refresh);
    // Choosing a project always leaves the home screen.
    connect(m_model, &WindowSceneModel::selectedProjectIdChanged, this, [this] { m_model->setHomeSelected(false); });
    connect(controller, &WorkspaceController::workspaceChanged, this, [this] {
        // A panel opened anywhere leaves the home screen; a closed one does not bring it back.
        const int count = m_model->env()->totalPanelCount();
        if (count > m_panelCount)
            m_model->setHomeSelected(false);
        // Stored after a drop as well as a rise. Going 4, 3, 4 therefore leaves the home screen at
        // the last step, since 4 is compared with 3 and not with the earlier 4.
        m_panelCount = count;
        refresh();
    });
    connect(controller, &WorkspaceController::activeSpaceIdChanged, this, &WorkspaceWindow::refresh);
    connect(controller, &WorkspaceController::loadNoticeChanged, this, &WorkspaceWindow::refresh);
    connect(controller, &WorkspaceController::saveFailureChanged, this, &WorkspaceWindow::refresh);
    connect(env->viewState(), &PanelViewState::changed, this, &WorkspaceWindow::refresh);
    connect(env, &AppEnvironment::agentPathsChanged, this, &WorkspaceWindow::refresh);
    // Escape leaves a full-window mode wherever the keyboard focus is (a
    // terminal under the overlay keeps it otherwise).
    qApp->installEventFilter(this);
    // The first pass comes last because it uses the banner, tool bar, home page and backing made
    // above.
    refresh();
}

WorkspaceWindow::~WorkspaceWindow()
{
    // A window can be destroyed without a close event, so the registry is left here too; after an
    // accepted close the call does nothing. It belongs in this body because it still uses the
    // model, before the base class destructors delete the window's children.
    qApp->removeEventFilter(this);
    leaveRegistry();
}

KeyMapOverlayView* WorkspaceWindow::keyMap() const
{
    return m_keyMap;
}

void WorkspaceWindow::buildToolbar()
{
    m_toolbar = new WindowToolbar(QStringLiteral("Window"), this);
    m_toolbar->setObjectName(QStringLiteral("windowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // A main window's context menu lists the toggle action of each tool bar. Hidden, it leaves
    // refresh() alone to decide whether the bar shows.
    m_toolbar->toggleViewAction()->setVisible(false);
    QAction* toggle = m_toolbar->addAction(QStringLiteral("\u25e7"));
    toggle->setObjectName(QStringLiteral("toggleSidebar"));
    toggle->setToolTip(QStringLiteral("Toggle Sidebar"));
    connect(toggle, &QAction::triggered, this, [this] { WindowActions::toggleSidebar(*m_model); });
    m_settingsAction = m_toolbar->addAction(QStringLiteral("\u2699"));
    m_settingsAction->setObjectName(QStringLiteral("settings"));
    m_settingsAction->setToolTip(QStringLiteral("Settings"));
    connect(m_settingsAction, &QAction::triggered, this, [this] { WindowActions::openSettings(*m_model); });
    // addWidget() returns the action that wraps the chip. The chip calls its own callback when
    // clicked, while the connection below serves code that triggers the action.
    m_skyAction = m_toolbar->addWidget(new SkyViewChip([this] { WindowActions::toggleSkyView(*m_model); }, m_toolbar));
    m_skyAction->setObjectName(QStringLiteral("skyChip"));
    // Without a factory refreshOverlays() has no sky view to create, so the action is disabled.
    m_skyAction->setEnabled(bool(m_windows.services().makeSkyOverlay));
    connect(m_skyAction, &QAction::triggered, this, [this] { WindowActions::toggleSkyView(*m_model); });
    // An empty widget that takes all the spare width, which pushes whatever is added after it to
    // the trailing end.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    // At the trailing end: the dictation chip, then the development build's chip.
    if (DictationCoordinator* dictation = m_model->env()->dictation()) {
        m_dictationIndicator = new DictationIndicator(*dictation, ChordText::of(ShortcutID::dictation), m_toolbar);
        m_dictationIndicator->setObjectName(QStringLiteral("dictationIndicator"));
        m_dictationIndicator->placeOn(m_toolbar);
    }
    m_devChip = new DevChip(DevTools::from(BuildInfo::dictionary()).has_value(), m_toolbar);
    m_devChip->setObjectName(QStringLiteral("devChip"));
    m_toolbar->addWidget(m_devChip);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

// Collects the callbacks through which the carousel's pages reach the rest of the program;
// refreshDetail() asks for them once, when it makes the carousel. Callbacks that need the window
// or its model hold a QPointer and check it, since a closed window deletes itself. The controller
// and the environment are captured as plain pointers and must outlive every copy of these
// services.
PaneServices WorkspaceWindow::paneServices()
{
    WorkspaceController* controller = m_model->workspace();
    AppEnvironment* env = m_model->env();
    QPointer<WindowSceneModel> model = m_model;
    QPointer<WorkspaceWindow> self = this;
    PaneServices services;
    services.panelWidget = [self](const Panel& panel) -> QWidget* { return self ? self->panelWidget(panel) : nullptr; };
    services.select = [controller](const QString& panelId, const QString& projectId) { controller->select(panelId, projectId); };
    services.focusKeyboard = [controller](const QString& panelId) { controller->focusKeyboard(panelId, false); };
    services.clearAttention = [env](const QString& sessionId) { env->attention()->clear(sessionId); };
    services.isRunning = [controller](const QString& panelId) { return controller->isRunning(panelId); };
    // The open callbacks return either the failure's text or the panel. Shell and browser failures
    // pass on reason() as it stands, while agent and local model failures are worded by
    // LaunchFailureText.
    services.openShellPanel = [controller](const QString& projectId) -> PanelOpenResult {
        const Result<Panel> opened = controller->openShellPanel(projectId, true, std::nullopt);
        if (!opened)
            return opened.reason();
        return std::optional<Panel>(*opened);
    };
    services.openAgentPanel = [controller](const QString& projectId, AgentID agent) -> PanelOpenResult {
        const PanelOpening opened = controller->openAgentPanel(projectId, agent);
        if (!opened)
            return LaunchFailureText::describe(opened.error().value);
        return *opened;
    };
    services.openBrowserPanel = [controller](const QString& projectId, const std::optional<QUrl>& url) -> PanelOpenResult {
        const Result<Panel> opened = controller->openBrowserPanel(projectId, url.value_or(QUrl()), true);
        if (!opened)
            return opened.reason();
        return std::optional<Panel>(*opened);
    };
    services.agentAvailability = [env] {
        QHash<AgentID, bool> available;
        // A listed agent without a path is entered as false. An agent that is not listed gets no
        // entry, so a reader of the hash can tell the two apart.
        for (auto it = env->agentPaths().cbegin(); it != env->agentPaths().cend(); ++it)
            available.insert(it.key(), it.value().has_value());
        return available;
    };
    services.ollamaModels = env->ollamaModels();
    services.ollamaHost = env->ollamaHost();
    services.openLocalModelPanel = [controller, env](const QString& projectId, const QString& model,
                                                     OllamaModelLocation location, bool launchAnyway) -> PanelOpenResult {
        // A local model runs as a Claude Code panel with a command of its own. The host is read at
        // each launch, not taken from the value stored in the services above.
        const QString command = LocalModelLaunch::command(AgentID::claudeCode, model, env->ollamaHost(), launchAnyway);
        const PanelOpening opened =
            controller->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt, command, model, location, std::nullopt);
        if (!opened)
            return LaunchFailureText::describe(opened.error().value);
        return *opened;
    };
    services.ollamaSignIn = [env](const QUrl& url) {
        // Only web addresses go to the desktop, which would otherwise open whatever program is
        // registered for the scheme. A file: address, for example, is dropped without a message.
        env->ollamaModels()->beginSignIn(url, env->ollamaHost(), [](const QUrl& address) {
            if (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http"))
                QDesktopServices::openUrl(address);
        });
    };
    services.recheckAgents = [env](std::function<void()> done) { env->recheckAgents(std::move(done)); };
    services.chooseReviewer = [env](AgentID agent) {
        if (ReviewerPrefsStore* reviewer = env->reviewerPrefs())
            reviewer->setAgentId(agent);
    };
    services.recordNext = [env](const ThreadNextRecord& record) { return env->intentStore()->recordNext(record); };
    // Memory cards go through the card store, which tells the home screen.
    services.cardMarkdown = [env](const QString& sessionId) -> std::optional<QString> {
        return env->memoryCards() ? env->memoryCards()->cardMarkdown(sessionId) : std::nullopt;
    };
    services.captureCard = [env](const MemoryCard& card) {
        // False both when there is no card store and when the store fails to keep the card.
        return env->memoryCards() && env->memoryCards()->capture(card).ok();
    };
    services.reloadIntents = [env] { env->intentModel()->reload(); };
    services.reviewer = [env](const QString& projectId) {
        const auto [choice, model] = env->utilityChoice(projectId);
        return ReviewerChoice{choice.agentId, choice.configDir, model};
    };
    services.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    services.dispatchSynthesis = [model](const ReviewTarget& target, const QString& text, AgentID agent) {
        if (model)
            DetailPages::dispatchReview(model, target, text, agent);
    };
    // With the model gone the callback is still answered, with false, so a page waiting on it is
    // not left hanging. It may be empty, hence the check before the call.
    services.retireOffered = [model](const ReviewTarget& target, std::function<void(bool)> done) {
        if (model)
            model->retire(target.repoPath, target.branch, std::move(done), WorktreeRetirement::Asking::always);
        else if (done)
            done(false);
    };
    services.openTranscript = [model](const QString& sessionId, const QString& projectId) {
        if (model)
            WindowActions::openTranscript(*model, sessionId, projectId);
    };
    services.openSkills = [model](const QString& path) {
        if (model)
            WindowActions::openSkills(*model, path);
    };
    services.resourceUsage = env->resourceUsage();
    services.workspace = [controller] { return controller->workspace(); };
    services.accent = [controller] {
        const std::optional<Space> space = controller->activeSpace();
        return SpaceAccent::colour(space ? space->accent : std::nullopt);
    };
    return services;
}

// Returns the same widget for a panel id each time, so a page that is built again gets the
// existing terminal view back. The services' own widget comes first, then terminal content if the
// controller has a terminal for the id, then a centred label with the title, or the id when the
// title is empty.
QWidget* WorkspaceWindow::panelWidget(const Panel& panel)
{
    if (QWidget* known = m_panelWidgets.value(panel.id))
        return known;
    QWidget* widget = nullptr;
    if (const auto& provide = m_windows.services().panelWidget)
        widget = provide(m_model, panel);
    if (!widget) {
        if (TerminalPanelController* terminal = m_model->workspace()->controller(panel.id))
            widget = new TerminalPanelContent(terminal);
        else {
            auto* label = new QLabel(panel.title.isEmpty() ? panel.id : panel.title);
            label->setAlignment(Qt::AlignCenter);
            widget = label;
        }
    }
    widget->setObjectName(QStringLiteral("panel:") + panel.id);
    m_panelWidgets.insert(panel.id, widget);
    return widget;
}

// Matches the window to the current values. It is connected to several signals and may run when
// nothing it shows has changed, so its steps must bear repeating.
void WorkspaceWindow::refresh()
{
    // The menus ask for the new-panel tray; the window hands the ask on once.
    if (const std::optional<NewPanelTrayRequest> opening = m_model->newPanelTrayRequested()) {
        // Cleared before the tray opens, so a refresh set off while it opens finds no request and
        // does not open a second one. This pass then ends without touching the banner, title, page
        // or overlays.
        m_model->setNewPanelTrayRequested(std::nullopt);
        if (const auto& open = m_windows.services().openNewPanelTray)
            open(m_model, *opening);
        return;
    }
    WorkspaceController* controller = m_model->workspace();
    AppEnvironment* env = m_model->env();
    const auto claude = env->agentPaths().constFind(AgentID::claudeCode);
    // Missing means listed without a path. While the agent has no entry at all, nothing is
    // reported.
    const bool claudeMissing = claude != env->agentPaths().constEnd() && !claude->has_value();
    m_banner->setState(controller->loadNotice(), controller->isReadOnly(), claudeMissing, controller->saveFailure());
    // The rows follow from the state set just above, so this has to come after it. With no rows
    // the banner gives up its space.
    m_banner->setVisible(!m_banner->rows().isEmpty());
    m_sidebarColumn->setVisible(!m_model->sidebarHidden());
    const bool chromeHidden = m_model->skyViewShowing() || m_model->keyMapShowing();
    // isHidden() tells whether the bar itself was hidden, even before the window is on screen.
    // isVisible() would be false then for every child, and the comparison would see a change where
    // there is none.
    if (m_toolbar->isHidden() != chromeHidden) {
        m_toolbar->setVisible(!chromeHidden);
        // Laid out now, so an overlay opening with it is placed and
        // painted once, at its final size.
        if (isVisible())
            layout()->activate();
    }
    const std::optional<Project> project = m_model->selectedProject();
    setWindowTitle(project ? OutsideText::line(project->name) + QStringLiteral(" \u2014 Orlo") : QStringLiteral("Orlo"));
    refreshDetail();
    refreshOverlays();
}

// Picks the page of the stack to show: the home page or the carousel. Going home only switches the
// current page, so the carousel and its pages stay alive for the return.
void WorkspaceWindow::refreshDetail()
{
    const std::optional<Project> project = m_model->selectedProject();
    const QSet<QString> hiding = m_windows.services().hiding ? m_windows.services().hiding() : QSet<QString>();
    m_shown = DetailPages::choose(project, hiding, *m_model->env()->viewState(), m_model->homeSelected());
    // The test for a project guards the dereference further down, whatever page was chosen.
    if (m_shown == DetailPages::Shown::home || !project) {
        // Without a home screen the stand-in says what the selection needs.
        if (auto* placeholder = qobject_cast<QLabel*>(m_home))
            PlainText::setText(placeholder, placeholderText(project, hiding));
        m_detail->setCurrentWidget(m_home);
        return;
    }
    // Made when a project is first shown, not with the window, and kept from then on.
    if (!m_carousel) {
        PageFactory pages = m_windows.services().pages ? m_windows.services().pages(m_model) : PageFactory{};
        m_carousel = new PanelCarousel(m_model->env()->viewState(), paneServices(), pages.completed(), m_detail);
        m_detail->addWidget(m_carousel);
    }
    // Refreshes are frequent, so the project is handed over only when it differs from the one last
    // given. The hidden panels can change on their own and are passed every time.
    if (m_carouselProject != project) {
        m_carouselProject = project;
        m_carousel->setProject(*project);
    }
    m_carousel->setHiding(hiding);
    m_detail->setCurrentWidget(m_carousel);
}

// Hidden panels do not count as open. With two panels and one hidden the text asks to pick a
// panel; with both hidden, or none at all, it says that no panel is open.
QString WorkspaceWindow::placeholderText(const std::optional<Project>& project, const QSet<QString>& hiding)
{
    if (!project)
        return QStringLiteral("Pick a project in the sidebar, or add one.");
    const bool panelsShown = std::any_of(project->panels.cbegin(), project->panels.cend(),
                                         [&hiding](const Panel& panel) { return !hiding.contains(panel.id); });
    if (panelsShown)
        return QStringLiteral("Pick a panel of ") + project->name + QStringLiteral(" in the sidebar.");
    return project->name + QStringLiteral(" has no panel open. Start one from its card in the sidebar, or with ")
        + ChordText::of(ShortcutID::newPanel) + QLatin1Char('.');
}

// Creates an overlay when its mode is on and none exists, and removes it when the mode goes off. A
// factory that returns null leaves the pointer empty, so it is asked again at the next refresh.
void WorkspaceWindow::refreshOverlays()
{
    QWidget* host = m_backing;
    // The explicit show() is needed because setParent() hides a widget.
    const auto place = [host](QWidget* overlay) {
        overlay->setGeometry(host->rect());
        overlay->show();
        overlay->raise();
    };
    // The sky view, then the key map over it, then the break over both.
    const auto& makeSky = m_windows.services().makeSkyOverlay;
    if (m_model->skyViewShowing() && !m_skyOverlay && makeSky) {
        m_skyOverlay = makeSky(m_model);
        if (m_skyOverlay)
            m_skyOverlay->setParent(host);
    } else if (!m_model->skyViewShowing() && m_skyOverlay) {
        // A click in the overlay may be what closes it: it goes once the
        // event is over.
        m_skyOverlay->hide();
        m_skyOverlay->deleteLater();
        // Cleared at once although the widget lives until the event loop runs, so that turning the
        // mode on again makes a new overlay instead of finding the one that is going.
        m_skyOverlay = nullptr;
    }
    if (m_model->keyMapShowing() && !m_keyMap) {
        // The layout in use now: a change of layout shows the next time.
        std::shared_ptr<const KeyboardLayoutSource> layout(XkbKeyboardLayoutSource::current());
        QPointer<WindowSceneModel> model = m_model;
        // Closing goes through the model: the value turns false and a refresh then removes the
        // overlay, the same way as for Escape.
        m_keyMap = new KeyMapOverlayView(layout, [model] {
            if (model)
                model->setKeyMapShowing(false);
        }, host);
    } else if (!m_model->keyMapShowing() && m_keyMap) {
        m_keyMap->deleteLater();
        m_keyMap->hide();
        m_keyMap = nullptr;
    }
    const auto& makeBreak = m_windows.services().makeBreakOverlay;
    if (m_model->breakCovering() && !m_breakOverlay && makeBreak) {
        // Read before the overlay is made, since making it may move the focus. Focus outside this
        // window, as in a dialog, is not remembered, and nothing is restored later.
        QWidget* focus = QApplication::focusWidget();
        m_focusBeforeBreak = focus && isAncestorOf(focus) ? focus : nullptr;
        m_breakOverlay = makeBreak(m_model);
        if (m_breakOverlay)
            m_breakOverlay->setParent(host);
    } else if (!m_model->breakCovering() && m_breakOverlay) {
        // The break's arrows give its feed the keyboard; gone, it hands the
        // keyboard back to where it was.
        QWidget* focus = QApplication::focusWidget();
        // Worked out before hide(), which moves the focus away from a hidden widget. No focus at
        // all counts as being in the break; focus that has gone elsewhere meanwhile is left where
        // it is.
        const bool inBreak = !focus || m_breakOverlay->isAncestorOf(focus);
        m_breakOverlay->hide();
        m_breakOverlay->deleteLater();
        m_breakOverlay = nullptr;
        if (inBreak && m_focusBeforeBreak && m_focusBeforeBreak->isVisible())
            m_focusBeforeBreak->setFocus(Qt::OtherFocusReason);
        m_focusBeforeBreak = nullptr;
    }
    // Counts overlays that exist, not modes that are on: a mode without a factory covers nothing,
    // and the engine pages stay. An unset property reads as false, so a window that has never been
    // covered does not get one.
    bool covered = false;
    // The order of this list is the stacking order. Each overlay is raised in turn, so the break,
    // raised last, ends on top.
    for (QWidget* overlay : {m_skyOverlay.data(), static_cast<QWidget*>(m_keyMap.data()), m_breakOverlay.data()}) {
        if (overlay) {
            place(overlay);
            covered = true;
        }
    }
    // Engine pages are windows of their own above the window's content: they
    // step aside while an overlay covers it.
    if (property(ORLO_CEF_COVERED_PROPERTY).toBool() != covered)
        setProperty(ORLO_CEF_COVERED_PROPERTY, covered);
}

// Sees the events of every object in the application, so it must let through whatever does not
// concern this window. It returns true, which stops the event, only for an Escape that belongs to
// an open key map or sky view.
bool WorkspaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_announceReady && type == QEvent::Paint && watched == m_backing) {
        // The filter runs before the backing handles its paint, so the work waits for the event
        // loop. The flag is cleared now, not in the timer, because more paints can arrive first
        // and would each start another. Every window does this after its first show, not just the
        // first one.
        m_announceReady = false;
        QTimer::singleShot(0, this, [this] {
            log::info(log::category("window"), QStringLiteral("window ready"));
            m_windows.firstWindowPainted();
            if (m_windows.startEnvironment)
                m_windows.startEnvironment();
        });
    }
    // The type check comes before the cast because the filter also sees objects that are not
    // widgets. A dialog is its own window(), so Escape in a sheet stays with the sheet.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType()
        || static_cast<QWidget*>(watched)->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    // The break is not tested here: when it alone is showing, Escape goes on to the focused
    // widget.
    if (!m_model->keyMapShowing() && !m_model->skyViewShowing())
        return false;
    // Qt sends ShortcutOverride ahead of the key press; accepting it makes the key arrive as a
    // press instead of firing a shortcut. Only the press closes a mode. If both did, one Escape
    // with the key map over the sky view would close the key map on the first event and the sky
    // view on the second.
    event->accept();
    if (type == QEvent::KeyPress) {
        // The top mode first: the key map covers the sky view.
        if (m_model->keyMapShowing())
            m_model->setKeyMapShowing(false);
        else
            m_model->closeSkyView();
    }
    return true;
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Overlays are in no layout, so they have to follow the backing's size by hand.
    for (QWidget* overlay : {m_skyOverlay.data(), static_cast<QWidget*>(m_keyMap.data()), m_breakOverlay.data()}) {
        if (overlay)
            overlay->setGeometry(m_backing->rect());
    }
}

// Takes over a theme: the treatment first, since the chrome is derived from it, then the values
// published on the window, then the backing and the carousel if there is one.
void WorkspaceWindow::applyTheme(OrloTheme theme, GlassGraduation graduation)
{
    const bool glass = ThemeApplier::isGlass(theme);
    m_treatment = GlassDerivation::treatment(glass, graduation);
    m_chrome = GlassDerivation::chrome(m_treatment, graduation);
    m_terminalAlpha = ThemeApplier::terminalAlpha(theme, graduation);
    GlassEnvironment::set(this, m_treatment, m_chrome);
    setProperty("terminalBackgroundAlpha", m_terminalAlpha);
    // See-through needs both tests. The attribute is set only in the constructor, so a window
    // built without a compositing manager stays opaque if one starts later, and a window with the
    // attribute turns opaque when the manager has gone.
    const QColor chromeColour = TerminalTheme::palette(DesktopAppearance::effective()).chrome;
    m_backing->setLook(m_treatment, chromeColour,
                       testAttribute(Qt::WA_TranslucentBackground) && ThemeApplier::compositing());
    if (m_carousel)
        m_carousel->applyLook();
    update();
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again whenever a hidden window is shown, so the steps below run only for a
    // window that is not registered.
    if (m_registered)
        return;
    // Every window registers and the theme reaches all of them; the first
    // window on screen starts the environment once it has been painted.
    m_windows.registry()->registerModel(m_model);
    m_registered = true;
    m_windows.applyTheme();
    if (const std::optional<QString> notice = m_windows.takeStartupNotice())
        m_model->setStartupNotice(notice);
    // Once it has been painted and the event loop is free again, the window
    // takes input (start-up is timed by this line) and the environment starts.
    m_announceReady = true;
}

void WorkspaceWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A refused close leaves the window open, so it must stay registered.
    if (event->isAccepted())
        leaveRegistry();
}

// Runs from the close event and again from the destructor. The flag is cleared before anything
// else, so a second or nested call returns at once.
void WorkspaceWindow::leaveRegistry()
{
    if (!m_registered)
        return;
    m_registered = false;
    // The break is closed while the window is still registered. The shared skyWindow pointer is
    // cleared so that it does not outlive the model it points to.
    if (m_model->breakShowing())
        m_model->closeBreak();
    if (m_windows.skyWindow == m_model)
        m_windows.skyWindow = nullptr;
    m_windows.registry()->unregister(m_model->id());
}

void WorkspaceWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event is sent on losing activation as well, hence the isActiveWindow() test. A window
    // not yet registered, or already out of the registry, is not reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_registered)
        m_windows.registry()->noteActivated(m_model->id());
}

} // namespace orlo
