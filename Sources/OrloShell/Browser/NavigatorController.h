#pragma once

#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Identity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orlo {

// The live browser behind one browser panel, as the workspace controller sees
// it. The browser engine implements it; the controller keeps one per browser
// panel and reads, loads and focuses it. Lives on the main thread.
class NavigatorController : public QObject {
    Q_OBJECT

public:
    explicit NavigatorController(QString identityId, QObject* parent = nullptr)
        : QObject(parent), m_identityId(std::move(identityId))
    {
    }

    // The identity whose website data the browser uses.
    const QString& identityId() const { return m_identityId; }
    // The browser panel it belongs to; none for the break overlay's browsers.
    std::optional<QString> panelId;

    // The address and page title the browser shows (published: changed()).
    virtual std::optional<QUrl> url() const = 0;
    virtual std::optional<QString> title() const = 0;
    // The address of its web view right now, which may run ahead of url().
    virtual std::optional<QUrl> webViewURL() const = 0;
    virtual void load(const QUrl& url) = 0;
    // Whether the developer tools are docked beside the page.
    virtual bool hasDockedDeveloperTools() const = 0;

    // The address of the DevTools channel open for the page, shown by the
    // panel's toolbar.
    const std::optional<QString>& debugChannelPageURL() const { return m_debugChannelPageURL; }
    void setDebugChannelPageURL(std::optional<QString> url)
    {
        m_debugChannelPageURL = std::move(url);
        emit changed();
    }
    // Moves the keyboard to the address bar.
    int addressFocusRequest() const { return m_addressFocusRequest; }
    void requestAddressFocus()
    {
        ++m_addressFocusRequest;
        emit addressFocusRequested();
    }

    // Called by the browser on the main thread after each navigation.
    std::function<void(const QUrl& url, const std::optional<QString>& title)> onNavigated;

signals:
    void changed();
    void addressFocusRequested();

private:
    QString m_identityId;
    std::optional<QString> m_debugChannelPageURL;
    int m_addressFocusRequest = 0;
};

// An open DevTools-protocol channel of one browser panel; opaque to the
// controller.
using DebugChannel = std::shared_ptr<void>;

// What the workspace controller needs of the browser engine: browsers on
// each identity's website data, the break overlay's browsers, the removal of
// an identity's data, and the DevTools channels and pins of browser panels.
// Installed by the application; while a member is unset, browser panels get
// no browser (opening one fails with its reason) and channels are not made.
struct BrowserRuntime {
    // A browser on the identity's data store ("home" always exists; another id
    // must be among the identities, else unknownIdentity).
    using MakeNavigator = std::function<std::variant<std::shared_ptr<NavigatorController>, IdentityError>(
        const QString& identityId, const QList<Identity>& identities, const std::optional<QUrl>& initialURL)>;
    MakeNavigator makeNavigator;
    // A browser of the break overlay on its own data store.
    std::function<std::shared_ptr<NavigatorController>(const QUrl& initialURL)> makeBreakNavigator;
    // Forgets an identity's data store and deletes its data; calls done once
    // on the main thread with the outcome.
    std::function<void(const QString& identityId, std::function<void(Status)> done)> removeStore;

    struct Channel {
        DebugChannel channel;
        QString pageURL;
    };
    // Makes the DevTools channel of a browser panel bound to the grant's port
    // and token.
    std::function<Result<Channel>(const QString& browserPanelId, const BrowserDriveGrant& grant)> makeDebugChannel;
    std::function<void(const DebugChannel&)> closeDebugChannel;
    std::function<void(const DebugChannel&, const QUrl& url, const std::optional<QString>& title)> notifyDebugChannelNavigated;
    // Installs (or with none removes) a pin filter on the panel's browser.
    std::function<void(const QString& browserPanelId, const std::optional<PanelPin>& pin)> applyPin;
};

} // namespace orlo
