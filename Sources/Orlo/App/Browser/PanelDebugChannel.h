#pragma once

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "OrloCore/Browser/CDPTargetRouter.h"
#include "OrloShell/Browser/CDPEndpoint.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orlo {

// Joins one browser panel's loopback DevTools endpoint to its engine page:
// what clients send goes through the panel's router, which answers it or
// passes it to the page; what the page sends comes back through the router.
// Made when the user arms the panel (or docks its DevTools) and closed when
// that ends; a page made anew in the panel is driven in its place. Its
// clients speak on a page session of the channel's own, which ends when the
// last of them leaves and when the channel closes: what they set on the page
// (scripts for new documents, request interception, a viewport) goes with
// it, the panel's own device and zoom stay.
//
// Made, closed and told of the page on the main thread. Page traffic does
// not wait for it: a client's message is routed on the endpoint's thread and
// goes to the engine from there once the session is attached, and the
// engine's messages are routed on the jar's pipe thread; the router and what
// goes with it are shared under one lock. Those two threads write to the
// socket and the pipe after letting the lock go, so a thread the scheduler
// holds up while writing holds up no routing. What needs the main thread
// (opening and ending the session, dropping a client) is handed to it, in
// order.
class PanelDebugChannel : public QObject {
public:
    // Starts the endpoint on the config's port; none when it cannot listen
    // (the port is taken). With an agent's scope for the channel an agent
    // drives.
    static std::shared_ptr<PanelDebugChannel> open(ChromiumRuntime* runtime, void* browserHandle,
                                                   CDPTargetRouter::PageInfo page, CDPEndpoint::Config config,
                                                   std::optional<PanelPin> pin, std::optional<CDPEndpointError>* error,
                                                   std::optional<CDPAgentScope> agent = std::nullopt);
    ~PanelDebugChannel() override;

    QString pageURL() const { return m_endpoint->pageURL(); }
    // How many clients drive the page now.
    int clientCount() const;
    void pageDidNavigate(const QString& url, const QString& title);
    // Ends every client, the endpoint and the page's observer.
    void close();

private:
    // A session to close once the lock is let go (closing waits for a
    // delivery under way, which may wait for the lock).
    struct Retired {
        void* registration = nullptr;
        // The panel's own emulation laid again after it.
        bool reassert = false;
    };

    // What a page-traffic thread routed under the lock and writes once it has
    // let the lock go.
    struct Outgoing {
        std::vector<CDPTargetRouter::Send> toClients;
        // Onto the channel's session, straight to the engine.
        std::vector<QByteArray> toEngine;
        void* registration = nullptr;
    };

    PanelDebugChannel(ChromiumRuntime* runtime, void* browserHandle, CDPTargetRouter router, CDPEndpoint::Config config);
    // Any thread.
    static void engineMessage(void* ctx, const char* bytes, size_t length);
    // The endpoint's thread: a client's message; false when it must go the
    // main thread's way (the router does not know the client yet).
    bool expressMessage(qint64 client, const QByteArray& payload);
    // The panel's page went (null) or a page took its place.
    void pageMoved(void* handle);
    // The channel's own session on the page, opened for the first message
    // after the last one ended; false when the page cannot be driven. Main
    // thread, the lock held.
    bool ensureSession();
    // The session ends (the lock held); closed once the lock is let go.
    void retireSession(bool reassert);
    // Main thread, the lock not held by this thread.
    void releaseRetired();
    void endpointEvent(const CDPEndpoint::Event& event);
    // Carries out the router's effects, the lock held, on any thread; with
    // outgoing, what goes to clients and straight to the engine is left
    // there for write().
    void apply(const CDPTargetRouter::Effects& effects, Outgoing* outgoing = nullptr);
    void forward(const QByteArray& message, Outgoing* outgoing);
    // Lets go of the lock, taken once by this thread, and writes what was
    // routed under it, in the order routed.
    void write(std::unique_lock<std::recursive_mutex>& lock, Outgoing& outgoing);
    // Handed to the main thread, after what waits there; the lock held.
    void sendOnMain(const QByteArray& message);
    // Main thread, the lock held.
    void sendOnSession(const QByteArray& message);
    bool onMainThread() const;

    QPointer<ChromiumRuntime> m_runtime;
    ChromiumRuntime::DirectSend m_sendDirect = nullptr;
    CDPEndpoint* m_endpoint;
    // Guards what follows; taken again by a drop reported while effects are
    // carried out.
    mutable std::recursive_mutex m_mutex;
    // Keep what goes to clients, and what goes to the engine, in the order it
    // was routed: a thread takes the one it writes to before it lets go of
    // the lock. Taken after the lock, never before it; the main thread takes
    // them again while the engine answers on it.
    std::recursive_mutex m_toClients;
    std::recursive_mutex m_toEngine;
    void* m_browserHandle;
    CDPTargetRouter m_router;
    void* m_registration = nullptr;
    // Forwards handed to the main thread and not yet sent: later ones follow
    // them there.
    int m_forwardsOnMain = 0;
    std::vector<Retired> m_retired;
    int m_follower = 0;
    int m_loggedForwards = 0;
    bool m_closed = false;
    // Main thread: how deep in the channel's own calls it is.
    int m_depth = 0;
};

} // namespace orlo
