#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace orlo {

// What an agent's DevTools channel may reach beyond what every client of a
// panel may: its page, and the page's own origin's frames and workers; no
// other site's cookies, whatever carries them; no domain that acts for the
// whole account (certificate errors, every origin's service workers and
// storage); no local file but those inside the folders it was given (the
// panel's project, the agent's worktree).
//
// Kept by the target router of an agent's channel (the user's docked
// developer tools have none): it reads the requests the router would pass
// to the page and the engine's events on their way to clients. A pure state
// machine, under the router's lock.
class CDPAgentScope {
public:
    // A request goes on as it is, with these params instead, or is refused.
    struct Refuse {
        int code = -32000;
        QString text;
        bool operator==(const Refuse&) const = default;
    };
    struct Rewrite {
        QByteArray params;
        bool operator==(const Rewrite&) const = default;
    };
    using Verdict = std::variant<std::monostate, Rewrite, Refuse>;

    // A message of the scope's own to the engine: a target it will not have
    // attached is let run and detached.
    struct ToEngine {
        QString method;
        QJsonObject params;
        std::optional<QString> sessionId;
        bool operator==(const ToEngine&) const = default;
    };
    // What becomes of an engine event: dropped, passed on (in its place,
    // `replaced` when set), and the messages the scope sends.
    struct EventOutcome {
        bool drop = false;
        std::optional<QByteArray> replaced;
        std::vector<ToEngine> toEngine;
        bool operator==(const EventOutcome&) const = default;
    };

    // Files inside `folders` and outside `excluded` (Orlo's own support
    // folder, which a project may hold) may be handed to the page.
    explicit CDPAgentScope(QStringList folders = {}, QStringList excluded = {});

    // The page's address as the panel reports it.
    void pageDidNavigate(const QString& url);
    void pageGone();

    // A request on the page's session (session none) or on one attached
    // under it.
    Verdict request(const QString& method, QByteArrayView params, const std::optional<QString>& session) const;
    // Whether a client may name the session: the page's and those attached
    // under it (a session the scope detached is unknown).
    bool knowsSession(const QString& sessionId) const;
    // The target info of a target attached under the page, as the engine
    // described it when it attached.
    std::optional<QByteArray> attachedTargetInfo(const QString& targetId) const;
    bool isAttachedTarget(const QString& targetId) const;

    // An engine event; session is the one it came on, none for the page's.
    EventOutcome event(const QString& method, QByteArrayView message, const std::optional<QString>& session);

    // The path resolved (".." and links followed) when it lies inside one
    // of the folders; none otherwise, or when it does not exist.
    std::optional<QString> resolvedInside(const QString& path) const;
    const QStringList& folders() const { return m_folders; }

    bool operator==(const CDPAgentScope&) const = default;

private:
    struct Attached {
        QString targetId;
        QString type;
        std::optional<QString> parent;
        QByteArray info;
        bool operator==(const Attached&) const = default;
    };

    bool isPageOrigin(const QString& url) const;
    bool isPageHost(const QString& url) const;
    QString pageHost() const;
    // Whether the cookie domain is one the page's host receives.
    bool ownsCookieDomain(const QString& domain) const;
    bool scrub(QJsonObject& params, bool ownRequest) const;
    bool scrubValue(QJsonValue& value, bool ownRequest) const;
    std::optional<bool> requestIsOwn(const QJsonObject& params) const;
    void noteRequest(const QJsonObject& params);
    void detach(const QString& child, EventOutcome& outcome);

    QStringList m_folders;
    QStringList m_excluded;
    QString m_pageUrl;
    // Sessions attached under the page that the agent was given, by id.
    QHash<QString, Attached> m_attached;
    // Sessions the engine attached that the agent was not given, and those
    // it was given whose target went to another origin (detached, their
    // detachment passed on).
    QSet<QString> m_denied;
    // The targets of those sessions, whose changes are told to nobody.
    QSet<QString> m_deniedTargets;
    QSet<QString> m_leaving;
    // Whether each network request seen went to the page's host.
    QHash<QString, bool> m_requests;
};

} // namespace orlo
