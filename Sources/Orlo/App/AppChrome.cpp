/*
 * Connects the menus, the tray and a development build's tools to the rest of the application,
 * nearly all of it in the constructor. One quit callback is shared by all three, and the menus get
 * what they act on in a single bundle. Windows receive their menus through a signal as they open,
 * and a row picked in the tray goes to the environment's inbox router. Showing the tray is a
 * separate, later call.
 */
#include "Orlo/App/AppChrome.h"

#include "Orlo/App/AppTray.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Menus/DevRestart.h"
#include "Orlo/UI/Menus/WorkspaceMenus.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloShell/Terminal/TerminalFontSize.h"

#include <QPointer>

namespace orlo {

AppChrome::AppChrome(AppEnvironment& env, WorkspaceWindows& windows, QuitController& quit,
                     std::function<void()> surface, std::function<void()> replayOnboarding, QObject* parent)
    : QObject(parent)
    , m_terminalFont(new TerminalFontSize(env.settings(), this))
{
    // Becomes null when the controller is destroyed, so a late quit request does nothing.
    QPointer<QuitController> quitter = &quit;
    const auto requestQuit = [quitter] {
        if (quitter)
            quitter->requestQuit();
    };
    // Comes before the menu services are filled in, since they copy m_dev, which stays null
    // without these tools.
    if (const std::optional<DevTools> tools = DevTools::from(BuildInfo::dictionary())) {
        m_dev = new DevRestart(*tools, DevRestart::Services{{}, {}, requestQuit, {}}, this);
        m_dev->listWorktrees();
    }

    MenuServices services;
    services.env = &env;
    services.windows = &windows;
    services.terminalFont = m_terminalFont;
    services.quit = requestQuit;
    services.dev = m_dev;
    services.hasSettings = true;
    services.hasFindBar = true;
    services.replayOnboarding = std::move(replayOnboarding);
    // Feedback goes to the tracker this build names; without one the Help
    // menu's items stay disabled.
    if (const FeedbackServices* feedback = env.feedback()) {
        const FeedbackDestination destination = feedback->destination();
        services.hasFeedback = feedback->hasTracker();
        if (feedback->hasTracker())
            services.discussionsUrl = destination.discussionsURL();
        services.supportMailUrl = destination.supportMailURL();
    }
    m_menus = std::make_unique<WorkspaceMenus>(std::move(services), ChordText::layout());
    // The menus are also the connection's context, so it ends with them and the captured raw
    // pointer is not used afterwards.
    connect(&windows, &WorkspaceWindows::windowOpened, m_menus.get(),
            [menus = m_menus.get()](WorkspaceWindow* window) { menus->install(window); });
    m_menus->watchKeys();

    m_tray = std::make_unique<AppTray>();
    m_tray->onShowWindow = std::move(surface);
    m_tray->onQuit = requestQuit;
    QPointer<AppEnvironment> environment = &env;
    m_tray->onSelectRow = [environment](const InboxRow& row) {
        if (environment && environment->inboxRouter.onSelect)
            environment->inboxRouter.onSelect(row);
    };
    if (NotchHostWindow* notch = env.notch())
        connect(notch, &NotchHostWindow::chipChanged, m_tray.get(), &AppTray::showChip);
}

void AppChrome::showTray()
{
    m_tray->show();
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only declares.
AppChrome::~AppChrome() = default;

} // namespace orlo
