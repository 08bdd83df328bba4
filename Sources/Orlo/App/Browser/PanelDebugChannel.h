#pragma once

#include "OrloCore/Browser/CDPTargetRouter.h"
#include "OrloShell/Browser/CDPEndpoint.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace orlo {

class ChromiumRuntime;

// Joins one browser panel's loopback DevTools endpoint to its engine page:
// what clients send goes through the panel's router, which answers it or
// passes it to the page; what the page sends comes back through the router.
// Made when the user arms the panel (or docks its DevTools) and closed when
// that ends; a page made anew in the panel is driven in its place. Its
// clients speak on a page session of the channel's own, which ends when the
// last of them leaves and when the channel closes: what they set on the page
// (scripts for new documents, request interception, a viewport) goes with
// it, the panel's own device and zoom stay. Main thread only.
class PanelDebugChannel : public QObject {
public:
    // Starts the endpoint on the config's port; none when it cannot listen
    // (the port is taken).
    static std::shared_ptr<PanelDebugChannel> open(ChromiumRuntime* runtime, void* browserHandle,
                                                   CDPTargetRouter::PageInfo page, CDPEndpoint::Config config,
                                                   std::optional<PanelPin> pin, std::optional<CDPEndpointError>* error);
    ~PanelDebugChannel() override;

    QString pageURL() const { return m_endpoint->pageURL(); }
    // How many clients drive the page now.
    int clientCount() const { return int(m_router.clients().size()); }
    void pageDidNavigate(const QString& url, const QString& title);
    // Ends every client, the endpoint and the page's observer.
    void close();

private:
    PanelDebugChannel(ChromiumRuntime* runtime, void* browserHandle, CDPTargetRouter router, CDPEndpoint::Config config);
    static void engineMessage(void* ctx, const char* bytes, size_t length);
    // The panel's page went (null) or a page took its place.
    void pageMoved(void* handle);
    void stopObserving();
    // The channel's own session on the page, opened for the first message
    // after the last one ended; false when the page cannot be driven.
    bool ensureSession();
    // Closes the channel's session; the panel's own emulation is laid again.
    void endSession();
    void endpointEvent(const CDPEndpoint::Event& event);
    void apply(const CDPTargetRouter::Effects& effects);

    QPointer<ChromiumRuntime> m_runtime;
    void* m_browserHandle;
    CDPTargetRouter m_router;
    CDPEndpoint* m_endpoint;
    void* m_registration = nullptr;
    int m_follower = 0;
    int m_loggedForwards = 0;
    bool m_closed = false;
};

} // namespace orlo
