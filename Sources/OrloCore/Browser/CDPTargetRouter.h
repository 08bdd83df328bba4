#pragma once

#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Browser/CDPAgentScope.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace orlo {

// Presents one browser panel's page to DevTools clients as a whole browser
// with exactly that page: it answers the browser-level Target and Browser
// methods itself, refuses those that would open or close pages or contexts,
// and passes page traffic to the engine under message ids of its own,
// routing the replies back to whoever asked and the events to every client
// attached to the page. Clients may share the page's Runtime domain.
//
// What reaches the engine stays within the page: no Browser, Storage,
// SystemInfo or Target method but attaching to the page's own frames and
// workers, no cookies but the page's own site's, no download folder of the
// client's choosing, and navigations only to http, https, data and
// about:blank (loopback http and https alone when the panel is pinned).
// An agent's channel reaches less still (CDPAgentScope).
//
// A pure state machine: every input returns the effects to carry out, in
// order, before the next input. Passed-on messages keep their members as the
// sender wrote them, with only "id" and "sessionId" rewritten (in place,
// padded with blanks, where they fit), so a reply of many megabytes is not
// copied on its way.
class CDPTargetRouter {
public:
    // How a client connected: the token path alone, or followed by "/page".
    enum class Mode { browser, page };

    struct PageInfo {
        QString targetId;
        QString url;
        QString title;
        // As the engine reports them in Browser.getVersion ("userAgent", and
        // "product" without its "Chrome/" prefix).
        QString userAgent;
        QString productVersion;
        bool operator==(const PageInfo&) const = default;
    };

    struct Client {
        Mode mode = Mode::browser;
        bool attachedToPage = false;
        // Was attached when the page went: attached again to the page made
        // in its place.
        bool rejoins = false;
        // Asked to be told of targets as they come and go.
        bool discovers = false;
        bool operator==(const Client&) const = default;
    };

    struct Pending {
        qint64 client = 0;
        qint64 requestId = 0;
        std::optional<QString> sessionId;
        bool operator==(const Pending&) const = default;
    };

    struct Context {
        qint64 id = 0;
        QByteArray params;
        bool operator==(const Context&) const = default;
    };

    struct Send {
        qint64 client = 0;
        QByteArray message;
        bool operator==(const Send&) const = default;
    };
    struct Forward {
        QByteArray message;
        bool operator==(const Forward&) const = default;
    };
    struct DropClient {
        qint64 client = 0;
        bool operator==(const DropClient&) const = default;
    };
    using Effect = std::variant<Send, Forward, DropClient>;
    using Effects = std::vector<Effect>;

    static constexpr const char* pageSessionId = "orlo-page";
    static constexpr const char* browserContextId = "orlo-context";
    static constexpr const char* browserTargetId = "orlo-browser";
    static const QStringList& refused();
    static QString refusedText();

    // The user agent and product version of a Browser.getVersion result.
    static std::optional<std::pair<QString, QString>> versionFrom(const QByteArray& getVersionResult);

    // With an agent's scope for the channel an agent drives; none for the
    // user's docked developer tools.
    CDPTargetRouter(PageInfo page, qint64 firstForwardId, std::optional<PanelPin> pin,
                    std::optional<CDPAgentScope> agent = std::nullopt);

    // Asks the engine for the page's real target id; once, right after creation.
    Effects bootstrap();
    void attach(qint64 client, Mode mode);
    Effects detach(qint64 client);
    Effects step(qint64 client, const QByteArray& inbound);
    // Pass the message on (std::move) when nothing else holds it: a large
    // reply is then rewritten where it lies.
    Effects stepFromEngine(QByteArray message);
    Effects pageDidNavigate(const QString& url, const QString& title);
    // Every client is detached and dropped.
    Effects pageDestroyed();
    // The page went and another is to take its place in the panel (one that
    // closed itself, made anew): browser-level clients are told the target
    // went and stay; page-level clients, who cannot be told, are dropped to
    // reconnect. Until the new page appears, page traffic is refused.
    Effects pageGone();
    // The page in its place can be driven: its real target id is asked for,
    // and with the answer the clients that were attached are attached to it.
    Effects pageAppeared();
    bool hasPage() const { return !m_pageGone; }

    const PageInfo& page() const { return m_page; }
    const QMap<qint64, Client>& clients() const { return m_clients; }
    const QMap<qint64, Pending>& pending() const { return m_pending; }
    bool runtimeEnabled() const { return m_runtimeEnabled; }
    const QList<Context>& contexts() const { return m_contexts; }
    qint64 nextForwardId() const { return m_nextForwardId; }
    const std::optional<PanelPin>& pin() const { return m_pin; }
    const std::optional<CDPAgentScope>& agent() const { return m_agent; }

    bool operator==(const CDPTargetRouter&) const = default;

private:
    struct Request;

    QByteArray targetInfo() const;
    Effects answerLocally(qint64 client, const Request& request);
    Effects forwardToPage(qint64 client, const Client& state, const Request& request);
    Effects releaseRuntimeIfUnused();
    Effects announcePage();
    int attachedCount() const;

    PageInfo m_page;
    QMap<qint64, Client> m_clients;
    qint64 m_nextForwardId = 1;
    QMap<qint64, Pending> m_pending;
    bool m_runtimeEnabled = false;
    QList<Context> m_contexts;
    std::optional<qint64> m_bootstrapId;
    std::optional<PanelPin> m_pin;
    std::optional<CDPAgentScope> m_agent;
    bool m_pageGone = false;
    bool m_announceOnBootstrap = false;
};

} // namespace orlo
