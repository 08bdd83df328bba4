// Browser panels: their browsers, arming for agents and DevTools channels.

#include "OrloShell/Controller/WorkspaceController.h"

#include "OrloCore/Browser/BrowserToken.h"
#include "OrloShell/Workspace/PanelTitle.h"

#include <QScopeGuard>
#include <QUuid>

namespace orlo {

namespace {

// Keeps a browser panel's navigator, stored record, pin, drive grants and debug channel in step,
// through maps keyed by panel id. A navigator is made on demand from the panel's stored URL and
// its space's identity, and is held in m_navigators until a reload or close drops it. A panel has
// one recorded channel at a time, opened under an agent's grant or under a DevTools grant. Both
// kinds pass through openChannel and tearDownChannel, which also tell the live navigator its debug
// page URL. A pin has to be stored before the navigator is made, because makeNavigator reads it
// from the map.
const QString breakIdentity = QStringLiteral("\u0001break");

// Gives nullopt for a missing URL and also for text that QUrl rejects, so a bad stored value makes
// the page start without an address instead of failing.
std::optional<QUrl> storedURL(const Panel& panel)
{
    if (!panel.url)
        return std::nullopt;
    const QUrl url(*panel.url);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

// Port and token are drawn anew on each call, so two calls for the same id give different grants.
// A caller that needs the grant later has to keep the returned value.
BrowserDriveGrant randomDriveGrant(const QString& agentPanelId)
{
    return BrowserDriveGrant{agentPanelId, BrowserDriveGrant::randomEphemeralPort(), BrowserToken::random()};
}

} // namespace

// ---------------------------------------------------------------- browsers

std::variant<std::shared_ptr<NavigatorController>, IdentityError>
WorkspaceController::makeNavigator(const Panel& panel, const Space& space, const std::optional<QUrl>& initialURL)
{
    // The account is checked before the runtime, so an identity error is reported even when no
    // browser can be made.
    const auto identity = m_workspace.identity(space);
    if (const auto* error = std::get_if<IdentityError>(&identity))
        return *error;
    // Without a browser runtime there is no page to make; the account is fine.
    if (!m_browser.makeNavigator)
        return std::shared_ptr<NavigatorController>();
    auto made = m_browser.makeNavigator(std::get<Identity>(identity).id, m_workspace.identities, initialURL);
    if (const auto* error = std::get_if<IdentityError>(&made))
        return *error;
    std::shared_ptr<NavigatorController> navigator = std::get<std::shared_ptr<NavigatorController>>(made);
    // A null navigator is passed on as a result without an error. Callers have to test the pointer
    // as well as the variant.
    if (!navigator)
        return navigator;
    navigator->panelId = panel.id;
    navigator->pin = pin(panel.id);
    // A channel can be opened while the panel has no live navigator. openChannel then has nobody
    // to tell, so the new navigator picks up the page URL here.
    const auto channelURL = m_debugChannelURLs.constFind(panel.id);
    navigator->setDebugChannelPageURL(channelURL == m_debugChannelURLs.constEnd() ? std::nullopt : std::optional(*channelURL));
    // The callback may run after this controller is gone; the QPointer is null by then and the
    // call returns early. The id is copied for the same reason, since panel is only borrowed for
    // this call.
    QPointer<WorkspaceController> self(this);
    const QString panelId = panel.id;
    navigator->onNavigated = [self, panelId](const QUrl& url, const std::optional<QString>& title) {
        if (!self)
            return;
        self->recordBrowserNavigation(panelId, url, title);
        const auto channel = self->m_debugChannels.constFind(panelId);
        if (channel != self->m_debugChannels.constEnd() && self->m_browser.notifyDebugChannelNavigated)
            self->m_browser.notifyDebugChannelNavigated(*channel, url, title);
    };
    return navigator;
}

// Returns the live navigator or makes one on first use. Null without an error means an unknown
// panel, one that is no browser, a revoked one, or no navigator from the runtime.
std::variant<NavigatorController*, IdentityError> WorkspaceController::navigatorController(const QString& panelId)
{
    if (NavigatorController* live = liveNavigatorController(panelId))
        return live;
    const auto found = panel(panelId);
    const auto place = locatePanel(panelId);
    // A revoked panel gets no navigator from here, so merely showing it cannot bring the page
    // back. reloadNavigatorController is the way to lift the mark.
    if (!found || found->kind != PanelKind::browser || !place || m_revokedBrowserPanelIds.contains(panelId))
        return static_cast<NavigatorController*>(nullptr);
    auto made = makeNavigator(*found, m_workspace.spaces[place->spaceIndex], storedURL(*found));
    if (const auto* error = std::get_if<IdentityError>(&made))
        return *error;
    auto navigator = std::get<std::shared_ptr<NavigatorController>>(made);
    if (!navigator)
        return static_cast<NavigatorController*>(nullptr);
    // Inserted before the signal, so a listener that looks the panel up at once finds it.
    m_navigators.insert(panelId, navigator);
    emit navigatorControllersChanged();
    return navigator.get();
}

// Folds the three outcomes of openBrowser into one Result: an identity error becomes its
// description, an empty optional becomes the unknown project message, and otherwise the new panel
// is returned.
Result<Panel> WorkspaceController::openBrowserPanel(const QString& projectId, const QUrl& url, bool selecting,
                                                    const std::optional<PanelPin>& pin)
{
    // An empty QUrl becomes nullopt, so the panel is stored with no URL rather than with an empty
    // string.
    const auto opened = openBrowser(projectId, url.isEmpty() ? std::nullopt : std::optional(url), selecting, pin);
    if (const auto* error = std::get_if<IdentityError>(&opened))
        return Result<Panel>::failure(error->description());
    const auto& panel = std::get<std::optional<Panel>>(opened);
    if (!panel)
        return Result<Panel>::failure(QStringLiteral("No project has the id %1.").arg(projectId));
    return *panel;
}

std::variant<std::optional<Panel>, IdentityError> WorkspaceController::openBrowser(const QString& projectId,
                                                                                   const std::optional<QUrl>& url, bool selecting,
                                                                                   const std::optional<PanelPin>& pin)
{
    const auto place = locate(projectId);
    if (!place)
        return std::optional<Panel>();
    const Space space = m_workspace.spaces[place->first];
    const Project& project = space.projects[place->second];
    Panel panel;
    panel.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    panel.kind = PanelKind::browser;
    panel.cwd = project.path;
    if (url)
        panel.url = url->toString();
    panel.title = PanelTitle::derive(std::nullopt, PanelKind::browser, project.path, panel.url, AgentID::claudeCode);
    // The pin is in place before the page is made: only a page made pinned
    // keeps away from the account's cookies.
    if (pin)
        m_panelPins.insert(panel.id, *pin);
    // Made before the panel is attached: on an identity error only the pin has to be taken back,
    // and the project never shows a panel that could not open.
    auto made = makeNavigator(panel, space, url);
    if (const auto* error = std::get_if<IdentityError>(&made)) {
        m_panelPins.remove(panel.id);
        return *error;
    }
    attach(panel, projectId, selecting);
    // The panel stays attached even when the navigator is null. navigatorController can then try
    // again later from the stored URL.
    if (auto navigator = std::get<std::shared_ptr<NavigatorController>>(made)) {
        m_navigators.insert(panel.id, navigator);
        emit navigatorControllersChanged();
    }
    return std::optional(panel);
}

// Writes the page's current address into the panel, which is what a later navigator starts from,
// and derives the title again from the page title and that new URL.
void WorkspaceController::recordBrowserNavigation(const QString& panelId, const QUrl& url, const std::optional<QString>& pageTitle)
{
    for (Space& space : m_workspace.spaces)
        for (Project& project : space.projects)
            for (Panel& panel : project.panels)
                if (panel.id == panelId) {
                    panel.url = url.toString();
                    panel.title = PanelTitle::derive(pageTitle, PanelKind::browser, panel.cwd, panel.url, panel.agentId);
                }
    documentChanged();
}

// Drops the navigator and builds a new one at the same address. Unlike navigatorController it
// accepts a revoked panel, and it lifts the revocation once the new navigator exists.
std::variant<NavigatorController*, IdentityError> WorkspaceController::reloadNavigatorController(const QString& panelId)
{
    const auto found = panel(panelId);
    const auto place = locatePanel(panelId);
    if (!found || found->kind != PanelKind::browser || !place)
        return static_cast<NavigatorController*>(nullptr);
    std::optional<QUrl> initial = storedURL(*found);
    // The live page may have moved on from the stored URL, so its own address wins. It is read
    // before the removal below, which may release the last reference to the old navigator.
    if (const NavigatorController* old = liveNavigatorController(panelId); old && old->webViewURL())
        initial = old->webViewURL();
    // The old navigator goes first and is not put back. If making the new one fails, the panel is
    // left without a navigator and a revocation mark stays.
    m_navigators.remove(panelId);
    emit navigatorControllersChanged();
    auto made = makeNavigator(*found, m_workspace.spaces[place->spaceIndex], initial);
    if (const auto* error = std::get_if<IdentityError>(&made))
        return *error;
    auto navigator = std::get<std::shared_ptr<NavigatorController>>(made);
    if (!navigator)
        return static_cast<NavigatorController*>(nullptr);
    m_navigators.insert(panelId, navigator);
    emit navigatorControllersChanged();
    // Reached only with a working navigator, so a failed reload keeps the panel revoked.
    if (m_revokedBrowserPanelIds.remove(panelId))
        emit revokedBrowserPanelIdsChanged();
    return navigator.get();
}

// Keeps one navigator for each distinct URL string, so asking again for the same URL returns the
// same page. When none can be made nothing is cached, and the next call tries again.
NavigatorController* WorkspaceController::breakNavigatorController(const QUrl& initialURL)
{
    const QString key = initialURL.toString();
    if (NavigatorController* existing = existingBreakNavigatorController(initialURL))
        return existing;
    if (!m_browser.makeBreakNavigator)
        return nullptr;
    auto navigator = m_browser.makeBreakNavigator(initialURL);
    if (!navigator)
        return nullptr;
    m_breakControllers.insert(key, navigator);
    return navigator.get();
}

NavigatorController* WorkspaceController::existingBreakNavigatorController(const QUrl& initialURL) const
{
    // A missing key yields an empty shared_ptr and so nullptr. The raw pointer is kept alive by
    // the entry in the map, not by the caller.
    return m_breakControllers.value(initialURL.toString()).get();
}

// Does not create a navigator. False tells the caller that no live page took the URL.
bool WorkspaceController::loadInLiveBrowser(const QString& browserPanelId, const QUrl& url)
{
    NavigatorController* navigator = liveNavigatorController(browserPanelId);
    if (!navigator)
        return false;
    navigator->load(url);
    return true;
}

void WorkspaceController::recordAgentOpenedBrowser(const QString& projectId, const QString& browserPanelId)
{
    m_agentOpenedPanels.insert(browserPanelId);
    m_agentDisplayPanels.insert(projectId, browserPanelId);
}

// ---------------------------------------------------------------- arming and channels

QList<Panel> WorkspaceController::candidateDrivers(const QString& browserPanelId) const
{
    QList<Panel> drivers;
    // An agent panel counts only while it has an entry in m_controllers; one without a controller
    // is not offered as a driver.
    for (const Panel& panel : panels(browserPanelId))
        if (panel.kind == PanelKind::agent && m_controllers.contains(panel.id))
            drivers.append(panel);
    return drivers;
}

// Hands the browser panel to the agent and opens a channel under the agent's grant. An agent
// without a grant changes nothing, and that still counts as success.
Status WorkspaceController::armBrowserPanel(const QString& browserPanelId, const QString& agentPanelId)
{
    const auto grant = m_driveGrants.constFind(agentPanelId);
    if (grant == m_driveGrants.constEnd())
        return Status::success();
    // Copied out of the map, because the calls below emit signals whose listeners may change the
    // grants and invalidate the iterator.
    const BrowserDriveGrant agentGrant = *grant;
    // Arming can release another panel. Its channel is closed here, since it was opened under the
    // earlier arrangement.
    if (const auto released = m_arming.arm(browserPanelId, agentPanelId))
        tearDownChannel(*released);
    // A channel already open on this panel, including one for DevTools, has to be closed first.
    // openChannel would otherwise overwrite its entry, and the handle needed to close it would be
    // lost.
    m_devToolsGrants.remove(browserPanelId);
    tearDownChannel(browserPanelId);
    return openChannel(browserPanelId, agentGrant);
}

Status WorkspaceController::openChannel(const QString& browserPanelId, const BrowserDriveGrant& grant)
{
    // Told once the channel is in place: the toolbar reads it at once.
    const auto told = qScopeGuard([this] { emit browserChannelsChanged(); });
    // Success does not prove that a channel exists: without a factory nothing is opened. The
    // signal is sent on this path and on failure too.
    if (!m_browser.makeDebugChannel)
        return Status::success();
    const auto made = m_browser.makeDebugChannel(browserPanelId, grant);
    if (!made)
        return Status::failure(made.reason());
    // Channel and page URL are stored as a pair under the same id, and tearDownChannel removes
    // both. Other methods take the URL entry as the sign that a channel is open.
    m_debugChannels.insert(browserPanelId, made->channel);
    m_debugChannelURLs.insert(browserPanelId, made->pageURL);
    if (NavigatorController* navigator = liveNavigatorController(browserPanelId))
        navigator->setDebugChannelPageURL(made->pageURL);
    return Status::success();
}

void WorkspaceController::tearDownChannel(const QString& browserPanelId)
{
    // With no channel recorded, take gives an empty handle and the close is skipped. The URL is
    // still cleared and the signal still sent, so callers need not check first.
    const DebugChannel channel = m_debugChannels.take(browserPanelId);
    if (channel && m_browser.closeDebugChannel)
        m_browser.closeDebugChannel(channel);
    m_debugChannelURLs.remove(browserPanelId);
    if (NavigatorController* navigator = liveNavigatorController(browserPanelId))
        navigator->setDebugChannelPageURL(std::nullopt);
    emit browserChannelsChanged();
}

void WorkspaceController::disarmBrowserPanel(const QString& browserPanelId)
{
    m_arming.disarm(browserPanelId);
    // Must come before the reopening below: openDeveloperToolsChannel returns any URL still
    // recorded, which would be that of the agent's channel.
    tearDownChannel(browserPanelId);
    if (const NavigatorController* navigator = liveNavigatorController(browserPanelId); navigator && navigator->hasDockedDeveloperTools())
        (void)openDeveloperToolsChannel(browserPanelId);
}

Result<QString> WorkspaceController::openDeveloperToolsChannel(const QString& browserPanelId)
{
    // An open channel is shared, even one opened for an agent. No DevTools grant is recorded then,
    // so closeDeveloperToolsChannel leaves that channel alone.
    if (const auto open = m_debugChannelURLs.constFind(browserPanelId); open != m_debugChannelURLs.constEnd())
        return *open;
    // The prefix fills the place of an agent panel id: browser panel A1 gives devtools:A1.
    // agentFolders tells the two kinds of grant apart by it.
    const BrowserDriveGrant grant = randomDriveGrant(QStringLiteral("devtools:") + browserPanelId);
    m_devToolsGrants.insert(browserPanelId, grant);
    const Status opened = openChannel(browserPanelId, grant);
    if (!opened)
        return Result<QString>::failure(opened.reason());
    return m_debugChannelURLs.value(browserPanelId);
}

// Nullopt marks a DevTools grant, which has no agent and so no folder list; an empty list means an
// agent for which no folder was found. With the project at /work/app and the driver in
// /work/app-fix both are listed, while a driver in /work/app adds nothing.
std::optional<QStringList> WorkspaceController::agentFolders(const QString& browserPanelId, const BrowserDriveGrant& grant) const
{
    if (grant.agentPanelId.startsWith(QStringLiteral("devtools:")))
        return std::nullopt;
    QStringList folders;
    if (const std::optional<QString> projectId = this->projectId(browserPanelId))
        if (const std::optional<Project> owner = project(*projectId))
            folders.append(owner->path);
    if (const Panel* driver = findPanel(grant.agentPanelId); driver && !driver->cwd.isEmpty() && !folders.contains(driver->cwd))
        folders.append(driver->cwd);
    return folders;
}

void WorkspaceController::closeDeveloperToolsChannel(const QString& browserPanelId)
{
    // No entry means that any open channel was not opened for DevTools, so it must stay up for the
    // agent that uses it.
    if (m_devToolsGrants.remove(browserPanelId) == 0)
        return;
    tearDownChannel(browserPanelId);
}

std::optional<QString> WorkspaceController::debugChannelURL(const QString& browserPanelId) const
{
    const auto it = m_debugChannelURLs.constFind(browserPanelId);
    return it == m_debugChannelURLs.constEnd() ? std::nullopt : std::optional(*it);
}

void WorkspaceController::forgetAllBrowserArming()
{
    // The channels are closed before the clear, because m_arming is what names the driven panels.
    // DevTools channels on panels without a driver are not touched.
    for (const QString& panelId : m_arming.drivenPanels())
        tearDownChannel(panelId);
    m_arming.clear();
}

std::optional<QString> WorkspaceController::driverOfBrowserPanel(const QString& browserPanelId) const
{
    return m_arming.driver(browserPanelId);
}

std::optional<QString> WorkspaceController::panelDriven(const QString& agentPanelId) const { return m_arming.panelDriven(agentPanelId); }

std::optional<PanelPin> WorkspaceController::pin(const QString& browserPanelId) const
{
    const auto it = m_panelPins.constFind(browserPanelId);
    return it == m_panelPins.constEnd() ? std::nullopt : std::optional(*it);
}

// Updates the stored pin, the live navigator and the runtime together. A navigator made later
// reads the stored pin, and nullopt removes it everywhere.
void WorkspaceController::setPin(const QString& browserPanelId, const std::optional<PanelPin>& pin)
{
    if (pin)
        m_panelPins.insert(browserPanelId, *pin);
    else
        m_panelPins.remove(browserPanelId);
    if (NavigatorController* navigator = liveNavigatorController(browserPanelId))
        navigator->pin = pin;
    if (m_browser.applyPin)
        m_browser.applyPin(browserPanelId, pin);
}

std::optional<BrowserDriveGrant> WorkspaceController::browserDriveGrant(const QString& agentPanelId) const
{
    const auto it = m_driveGrants.constFind(agentPanelId);
    return it == m_driveGrants.constEnd() ? std::nullopt : std::optional(*it);
}

// closePanel calls this for panels of every kind, so each step has to accept an id it does not
// know. It calls tearDownChannel directly because disarmBrowserPanel could open a new channel for
// docked developer tools on a panel that is going away.
void WorkspaceController::browserPanelClosed(const QString& panelId)
{
    tearDownChannel(panelId);
    m_arming.disarm(panelId);
    m_panelPins.remove(panelId);
    if (m_browser.applyPin)
        m_browser.applyPin(panelId, std::nullopt);
    m_agentOpenedPanels.remove(panelId);
    // The map is keyed by project, so the panel has to be searched for among the values. erase
    // returns the next valid iterator; advancing the erased one would be undefined.
    for (auto it = m_agentDisplayPanels.begin(); it != m_agentDisplayPanels.end();)
        it = it.value() == panelId ? m_agentDisplayPanels.erase(it) : std::next(it);
    m_devToolsGrants.remove(panelId);
}

} // namespace orlo
