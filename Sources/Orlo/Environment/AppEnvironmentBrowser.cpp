// Browser panels' pages: each identity's website data, the break's own, and
// the removal of an identity's data.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "Orlo/Caches/ListeningPortsCache.h"
#include "OrloSessionUI/Browser/WebStores.h"
#include "OrloSessionUI/WebView/WebEngineModule.h"

#include <QDesktopServices>
#include <QPointer>

namespace orlo {

namespace {

// Gives null when there is no store or when the web engine module offers no engine, so every
// caller has to treat "no page" as an ordinary answer. The default for contained is what identity
// pages get; only the break's navigator passes true.
std::shared_ptr<NavigatorController> makeController(QObject* store, const QString& identityId,
                                                    const std::optional<QUrl>& url, bool contained = false)
{
    const WebEngineModule::Engine* engine = WebEngineModule::engine();
    if (!store || !engine)
        return nullptr;
    auto view = engine->makeNavigatorView(store, contained);
    // The view is moved into the controller, so nothing here may touch it after this line.
    auto controller = std::make_shared<NavigatorController>(std::move(view), identityId, url);
    // The controller hands out mail links only.
    controller->openExternally = [](const QUrl& link) { QDesktopServices::openUrl(link); };
    return controller;
}

} // namespace

// Made on first use and kept, with the environment as parent. When the module has no engine the
// member stays null and the next call tries again, so callers must check the result each time.
WebStores* AppEnvironment::webData()
{
    if (!m_webData)
        if (const WebEngineModule::Engine* engine = WebEngineModule::engine())
            m_webData = engine->makeStores(m_services.supportDirectory + QStringLiteral("/WebData"), this);
    return m_webData;
}

// Unlike webData, this does not depend on the web engine module and gives a runtime on every call.
// The developer tools hooks are set in the same step that makes it, so no caller gets a runtime
// without them.
ChromiumRuntime* AppEnvironment::chromium()
{
    if (!m_chromium) {
        m_chromium = new ChromiumRuntime(m_services.supportDirectory, {}, this);
        // The hooks are stored in the runtime and may be called late, so they hold a guarded
        // pointer that turns null once the environment is gone.
        QPointer<AppEnvironment> self(this);
        m_chromium->openDeveloperToolsChannel = [self](const QString& browserPanelId) -> Result<QString> {
            if (!self || !self->workspace())
                return Result<QString>::failure(QStringLiteral("no workspace"));
            return self->workspace()->openDeveloperToolsChannel(browserPanelId);
        };
        m_chromium->closeDeveloperToolsChannel = [self](const QString& browserPanelId) {
            if (self && self->workspace())
                self->workspace()->closeDeveloperToolsChannel(browserPanelId);
        };
    }
    return m_chromium;
}

// Hands the browser panels a set of functions instead of the environment itself. The ones that
// need the environment capture a guarded pointer and answer with null, a failure or no action once
// it is gone.
BrowserRuntime AppEnvironment::browserRuntime()
{
    m_listeningPorts = new ListeningPortsCache(ListeningPortsCache::defaultDetect(), Clock::system(), this);
    // The stores are made on first use: being the environment's later child,
    // they are deleted after the controller and its pages (a profile must
    // outlive its pages).
    QPointer<AppEnvironment> self(this);
    BrowserRuntime runtime;
    // There are three outcomes: a controller, a null pointer when there is no engine or no
    // environment, and an IdentityError when the store lookup refuses the identity. A caller has
    // to tell the last two apart.
    runtime.makeNavigator = [self](const QString& identityId, const QList<Identity>& identities,
                                   const std::optional<QUrl>& url) -> BrowserRuntime::MakeNavigator::result_type {
        if (!self)
            return std::shared_ptr<NavigatorController>();
        WebStores* stores = self->webData();
        if (!stores)
            return std::shared_ptr<NavigatorController>();
        const auto store = stores->store(identityId, identities);
        // The error is taken out first because std::get below would throw if the result held one.
        if (const auto* error = std::get_if<IdentityError>(&store))
            return *error;
        return makeController(std::get<QObject*>(store), identityId, url);
    };
    runtime.makeBreakNavigator = [self](const QUrl& url) -> std::shared_ptr<NavigatorController> {
        WebStores* stores = self ? self->webData() : nullptr;
        if (!stores)
            return nullptr;
        return makeController(stores->breakStore(), QStringLiteral("\u0001break"), url, true);
    };
    // Removal runs in two steps, the engine's jar and then the web stores, and done is handed on
    // to the second. With no environment or no stores left, done is told success straight away, so
    // a caller waiting on it is still answered.
    runtime.removeStore = [self](const QString& identityId, std::function<void(Status)> done) {
        if (!self) {
            done(Status::success());
            return;
        }
        // The identity's engine pages and cookie jar go too.
        self->chromium()->removeJar(identityId, [self, identityId, done = std::move(done)](bool) mutable {
            WebStores* stores = self ? self->webData() : nullptr;
            if (!stores) {
                done(Status::success());
                return;
            }
            // Moving done out of the capture is what makes the enclosing lambda mutable; it can be
            // passed on only once.
            stores->removeStore(identityId, std::move(done));
        });
    };
    runtime.makeDebugChannel = [self](const QString& browserPanelId, const BrowserDriveGrant& grant) -> Result<BrowserRuntime::Channel> {
        if (!self)
            return Result<BrowserRuntime::Channel>::failure(QStringLiteral("no browser"));
        NavigatorController* controller = self->workspace()->liveNavigatorController(browserPanelId);
        // The handle is null in two cases, no live controller for the panel or a controller whose
        // page is not on this engine, and both end in the same failure below.
        void* handle = controller ? self->chromium()->browserHandle(controller) : nullptr;
        if (!handle)
            return Result<BrowserRuntime::Channel>::failure(QStringLiteral("this panel has no engine page"));
        // These values describe the page at the moment the channel opens. Later navigations reach
        // the channel through notifyDebugChannelNavigated.
        CDPTargetRouter::PageInfo page;
        page.targetId = browserPanelId;
        page.url = controller->url() ? controller->url()->toString(QUrl::FullyEncoded) : QStringLiteral("about:blank");
        page.title = controller->title().value_or(QString());
        page.userAgent = self->chromium()->userAgent();
        page.productVersion = self->chromium()->productVersion();
        // An agent's channel reaches its page and no further; the user's own
        // docked developer tools keep the whole page's tools.
        std::optional<CDPAgentScope> agent;
        if (const std::optional<QStringList> folders = self->workspace()->agentFolders(browserPanelId, grant))
            agent = CDPAgentScope(*folders, {self->m_services.supportDirectory});
        std::optional<CDPEndpointError> error;
        const std::shared_ptr<PanelDebugChannel> channel =
            PanelDebugChannel::open(self->chromium(), handle, page, CDPEndpoint::Config{grant.port, grant.token, 30},
                                    self->workspace()->pin(browserPanelId), &error, std::move(agent));
        // The port named in the message is the one from the error when open filled it in, else the
        // one the grant asked for.
        if (!channel)
            return Result<BrowserRuntime::Channel>::failure(QStringLiteral("port %1 is in use").arg(error ? error->port : grant.port));
        return BrowserRuntime::Channel{channel, channel->pageURL()};
    };
    // static_cast does no check at run time, so the channel must be one that makeDebugChannel gave
    // out. The same holds for the function below.
    runtime.closeDebugChannel = [](const DebugChannel& channel) {
        if (auto* debug = static_cast<PanelDebugChannel*>(channel.get()))
            debug->close();
    };
    // Uses the same forms as the first page description: a fully encoded URL, and an empty string
    // for a missing title.
    runtime.notifyDebugChannelNavigated = [](const DebugChannel& channel, const QUrl& url, const std::optional<QString>& title) {
        if (auto* debug = static_cast<PanelDebugChannel*>(channel.get()))
            debug->pageDidNavigate(url.toString(QUrl::FullyEncoded), title.value_or(QString()));
    };
    // A panel without a live navigator controller is passed over. A debug channel does not rely on
    // this call for its first pin, since makeDebugChannel reads that from the workspace.
    runtime.applyPin = [self](const QString& browserPanelId, const std::optional<PanelPin>& pin) {
        if (!self)
            return;
        // Only a page on the engine takes the filter; the system web view's
        // pages follow the controller's own rule.
        if (NavigatorController* controller = self->workspace()->liveNavigatorController(browserPanelId))
            self->chromium()->applyPin(controller, pin);
    };
    return runtime;
}

} // namespace orlo
