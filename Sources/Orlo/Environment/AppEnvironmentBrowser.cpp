// Browser panels' pages: each identity's website data, the break's own, and
// the removal of an identity's data.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Caches/ListeningPortsCache.h"
#include "OrloSessionUI/Browser/WebDataStores.h"
#include "OrloSessionUI/Browser/WebEngineNavigatorView.h"

#include <QDesktopServices>
#include <QPointer>

namespace orlo {

namespace {

std::shared_ptr<NavigatorController> makeController(QWebEngineProfile* profile, const QString& identityId,
                                                    const std::optional<QUrl>& url)
{
    auto controller =
        std::make_shared<NavigatorController>(std::make_unique<WebEngineNavigatorView>(profile), identityId, url);
    // The controller hands out mail links only.
    controller->openExternally = [](const QUrl& link) { QDesktopServices::openUrl(link); };
    return controller;
}

} // namespace

BrowserRuntime AppEnvironment::browserRuntime()
{
    m_listeningPorts = new ListeningPortsCache(ListeningPortsCache::defaultDetect(), Clock::system(), this);
    m_webData = new WebDataStores(m_services.supportDirectory + QStringLiteral("/WebData"), this);
    QPointer<WebDataStores> stores = m_webData;
    BrowserRuntime runtime;
    runtime.makeNavigator = [stores](const QString& identityId, const QList<Identity>& identities,
                                     const std::optional<QUrl>& url) -> BrowserRuntime::MakeNavigator::result_type {
        if (!stores)
            return std::shared_ptr<NavigatorController>();
        const auto store = stores->store(identityId, identities);
        if (const auto* error = std::get_if<IdentityError>(&store))
            return *error;
        return makeController(std::get<QWebEngineProfile*>(store), identityId, url);
    };
    runtime.makeBreakNavigator = [stores](const QUrl& url) -> std::shared_ptr<NavigatorController> {
        if (!stores)
            return nullptr;
        return makeController(stores->breakStore(), QStringLiteral("\u0001break"), url);
    };
    runtime.removeStore = [stores](const QString& identityId, std::function<void(Status)> done) {
        if (!stores) {
            done(Status::success());
            return;
        }
        stores->removeStore(identityId, std::move(done));
    };
    return runtime;
}

} // namespace orlo
