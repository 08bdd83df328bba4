/*
 * Stands between an agent and a browser panel's DevTools protocol and holds the agent to that
 * panel's page. request() judges a call on its way to the engine and lets it through, rewrites its
 * parameters or refuses it. event() judges a message on its way back and lets it through, cuts it,
 * drops it or adds calls to the engine. Both measure against the page address, and event() also
 * keeps the tables of sessions and known requests. Events must be passed in the order they arrive:
 * an attach or navigation decides how later messages are treated.
 */
#include "OrloCore/Browser/CDPAgentScope.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace orlo {

namespace {

QStringView domainOf(const QString& method)
{
    const qsizetype dot = method.indexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView(method) : QStringView(method).first(dot);
}

// Domains that act for the whole account rather than the page: certificate
// errors for every panel, every origin's service workers and storage, the
// browser's extensions and installed apps, traces of every process.
bool actsForTheAccount(const QString& method)
{
    static const QStringList domains{QStringLiteral("Security"),       QStringLiteral("ServiceWorker"), QStringLiteral("CacheStorage"),
                                     QStringLiteral("IndexedDB"),      QStringLiteral("DOMStorage"),    QStringLiteral("FileSystem"),
                                     QStringLiteral("BackgroundService"), QStringLiteral("PWA"),         QStringLiteral("Extensions"),
                                     QStringLiteral("Tracing"),        QStringLiteral("Storage")};
    if (domains.contains(domainOf(method)))
        return true;
    // The account's whole HTTP cache; the old call for every frame's cookies.
    return method == u"Network.clearBrowserCache" || method == u"Page.getCookies";
}

// Two origins are equal when scheme, host and port all are; originOf lower-cases and fills in the
// default port first, so plain comparison is enough.
struct Origin {
    QString scheme;
    QString host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};

// The origin of an http or https address (a blob: address's, of the address
// inside it); none for every other, whose origin is opaque or the engine's.
std::optional<Origin> originOf(const QString& address)
{
    QUrl url(address, QUrl::StrictMode);
    // A blob: address carries the inner address as its path, so the path is parsed anew.
    if (url.scheme().compare(QLatin1String("blob"), Qt::CaseInsensitive) == 0)
        url = QUrl(url.path(QUrl::FullyEncoded), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return Origin{scheme, url.host().toLower(), url.port(scheme == u"https" ? 443 : 80)};
}

bool isCookieHeader(const QString& name)
{
    return name.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("set-cookie"), Qt::CaseInsensitive) == 0;
}

// Raw header text without its Cookie and Set-Cookie lines.
QString withoutCookieLines(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeIf([](const QString& line) {
        // A line with no colon, or with one at its start, has no name to test and stays; so do a
        // status line and the empty lines that end the block.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        return colon > 0 && isCookieHeader(line.first(colon).trimmed());
    });
    return lines.join(QStringLiteral("\r\n"));
}

QString notAvailableText(const QString& method)
{
    return QStringLiteral("'%1' is not available to agents: it acts beyond this panel's page").arg(method);
}

QString outsideText(const QString& method)
{
    return QStringLiteral("'%1' may hand the page only files inside this panel's project or the agent's worktree").arg(method);
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

CDPAgentScope::CDPAgentScope(QStringList folders, QStringList excluded)
    : m_folders(std::move(folders)), m_excluded(std::move(excluded))
{
}

void CDPAgentScope::pageDidNavigate(const QString& url) { m_pageUrl = url; }

void CDPAgentScope::pageGone()
{
    m_attached.clear();
    m_denied.clear();
    m_leaving.clear();
    m_requests.clear();
}

QString CDPAgentScope::pageHost() const
{
    const std::optional<Origin> origin = originOf(m_pageUrl);
    return origin ? origin->host : QString();
}

bool CDPAgentScope::isPageOrigin(const QString& url) const
{
    const std::optional<Origin> page = originOf(m_pageUrl);
    // The page's origin is tested first because two addresses without one would compare equal as
    // two empty optionals.
    return page && originOf(url) == page;
}

// Looser than isPageOrigin: scheme and port are ignored, as cookies are shared across the ports of
// a host.
bool CDPAgentScope::isPageHost(const QString& url) const
{
    const QString host = pageHost();
    const std::optional<Origin> origin = originOf(url);
    return !host.isEmpty() && origin && origin->host == host;
}

// A cookie belongs to the page if its domain is the page's host or a parent of it. On a.b.test,
// ".b.test" and "a.b.test" are own, "c.b.test" is not; the dot put before the name keeps host
// xb.test from matching "b.test".
bool CDPAgentScope::ownsCookieDomain(const QString& domain) const
{
    const QString host = pageHost();
    QString named = domain.toLower();
    if (named.startsWith(QLatin1Char('.')))
        named.remove(0, 1);
    return !host.isEmpty() && !named.isEmpty() && (host == named || host.endsWith(QLatin1Char('.') + named));
}

std::optional<QString> CDPAgentScope::resolvedInside(const QString& path) const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    // Follows links and ".." to the real file, and is empty for a file that does not exist, which
    // is therefore refused.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    const auto within = [&resolved](const QStringList& folders) {
        for (const QString& folder : folders) {
            // The folder is resolved too, or a folder reached through a link would match none of
            // its files. An empty or missing folder matches nothing.
            const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
            // The added slash keeps /a/bc out of /a/b; a root of / already ends in one.
            if (!root.isEmpty()
                && (resolved == root || resolved.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))))
                return true;
        }
        return false;
    };
    if (!within(m_folders) || within(m_excluded))
        return std::nullopt;
    return resolved;
}

// Tries the account-wide refusals first, then the methods with a rule of their own; what matches
// none of them passes unchanged, which std::monostate stands for. The session argument is unnamed
// and plays no part, so the verdict is the same on each session.
CDPAgentScope::Verdict CDPAgentScope::request(const QString& method, QByteArrayView params, const std::optional<QString>&) const
{
    if (actsForTheAccount(method))
        return Refuse{-32000, notAvailableText(method)};
    // Parsed only by the rules that need it. Malformed parameters give an empty object, so a rule
    // then sees its keys as absent.
    const auto object = [&] { return QJsonDocument::fromJson(params.toByteArray()).object(); };

    // What attaches is given or let go by the sessions it speaks on: a
    // session nested in another's messages would pass by unread.
    if (method == u"Target.setAutoAttach") {
        const QJsonObject read = object();
        if (read.value(QStringLiteral("autoAttach")) == QJsonValue(true) && read.value(QStringLiteral("flatten")) != QJsonValue(true))
            return Refuse{-32000, QStringLiteral("'%1' attaches here only with flatten: true").arg(method)};
        return std::monostate{};
    }

    // Files handed to the page: every one inside the folders, or none at all.
    // The page is handed each as resolved, so a link changed afterwards
    // points it nowhere new.
    const auto resolvedFiles = [&](const QJsonValue& files) -> std::optional<QJsonArray> {
        // An absent list is nothing to check, whereas null or any other non-array is refused.
        if (files.isUndefined())
            return QJsonArray();
        if (!files.isArray())
            return std::nullopt;
        QJsonArray resolved;
        for (const QJsonValue& file : files.toArray()) {
            const std::optional<QString> inside = file.isString() ? resolvedInside(file.toString()) : std::nullopt;
            if (!inside)
                return std::nullopt;
            resolved.append(*inside);
        }
        return resolved;
    };
    if (method == u"DOM.setFileInputFiles" || method == u"Page.handleFileChooser") {
        QJsonObject read = object();
        const std::optional<QJsonArray> files = resolvedFiles(read.value(QStringLiteral("files")));
        if (!files)
            return Refuse{-32000, outsideText(method)};
        // Written back only if it was there, so a call without files does not gain an empty list.
        if (read.contains(QStringLiteral("files")))
            read.insert(QStringLiteral("files"), *files);
        // What goes on is the object that was checked, serialised again, not the agent's own
        // bytes; a key given twice there reaches the engine once.
        return Rewrite{compact(read)};
    }
    if (method == u"Input.dispatchDragEvent") {
        QJsonObject read = object();
        QJsonObject data = read.value(QStringLiteral("data")).toObject();
        const std::optional<QJsonArray> files = resolvedFiles(data.value(QStringLiteral("files")));
        if (!files)
            return Refuse{-32000, outsideText(method)};
        if (data.contains(QStringLiteral("files"))) {
            data.insert(QStringLiteral("files"), *files);
            read.insert(QStringLiteral("data"), data);
        }
        return Rewrite{compact(read)};
    }
    // A resource loaded by the engine with the user's credentials, past the
    // page's own rules: the page's own origin only.
    if (method == u"Network.loadNetworkResource") {
        if (!isPageOrigin(object().value(QStringLiteral("url")).toString()))
            return Refuse{-32000, QStringLiteral("'%1' may load only from this page's own origin").arg(method)};
        return std::monostate{};
    }
    // A paused request sent on elsewhere: to the web only, never to a local file.
    if (method == u"Fetch.continueRequest" || method == u"Network.continueInterceptedRequest") {
        const QJsonValue url = object().value(QStringLiteral("url"));
        if (!url.isUndefined()) {
            const QString scheme = QUrl(url.toString()).scheme().toLower();
            if (!url.isString() || (scheme != u"http" && scheme != u"https"))
                return Refuse{-32000, QStringLiteral("'%1' may send a request on only to an http or https address").arg(method)};
        }
    }
    return std::monostate{};
}

// A leaving session still sits in m_attached while its detach is under way, but counts as unknown
// from the moment that detach is asked for.
bool CDPAgentScope::knowsSession(const QString& sessionId) const
{
    return m_attached.contains(sessionId) && !m_leaving.contains(sessionId);
}

std::optional<QByteArray> CDPAgentScope::attachedTargetInfo(const QString& targetId) const
{
    // The table is keyed by session, so a target is found by search. The info is the text stored
    // at attach time; later Target.targetInfoChanged messages do not update it.
    for (auto it = m_attached.constBegin(); it != m_attached.constEnd(); ++it)
        if (it->targetId == targetId && !m_leaving.contains(it.key()))
            return it->info;
    return std::nullopt;
}

bool CDPAgentScope::isAttachedTarget(const QString& targetId) const { return attachedTargetInfo(targetId).has_value(); }

// Only queues the call; the session is removed when Target.detachedFromTarget arrives. The call
// goes out on the parent session, so the child must still be in m_attached when this runs.
void CDPAgentScope::detach(const QString& child, EventOutcome& outcome)
{
    const auto it = m_attached.constFind(child);
    const std::optional<QString> parent = it == m_attached.constEnd() ? std::nullopt : it->parent;
    outcome.toEngine.push_back(ToEngine{QStringLiteral("Target.detachFromTarget"), QJsonObject{{QStringLiteral("sessionId"), child}}, parent});
}

std::optional<bool> CDPAgentScope::requestIsOwn(const QJsonObject& params) const
{
    const auto known = m_requests.constFind(params.value(QStringLiteral("requestId")).toString());
    if (known != m_requests.constEnd())
        return *known;
    return std::nullopt;
}

void CDPAgentScope::noteRequest(const QJsonObject& params)
{
    QString url = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    if (url.isEmpty())
        url = params.value(QStringLiteral("response")).toObject().value(QStringLiteral("url")).toString();
    if (url.isEmpty())
        url = params.value(QStringLiteral("url")).toString();
    if (url.isEmpty())
        return;
    // Keeps the table from growing without end. A request forgotten here counts as another site's
    // until a later event notes it again.
    if (m_requests.size() > 20000)
        m_requests.clear();
    // Once any step of a request (a redirect) left the page's host, none of
    // its steps is taken for the page's own.
    const QString redirectedFrom = params.value(QStringLiteral("redirectResponse")).toObject().value(QStringLiteral("url")).toString();
    const bool own = isPageHost(url) && (redirectedFrom.isEmpty() || isPageHost(redirectedFrom));
    // A paused request can carry a second id under networkId; both are filed so that either finds
    // the answer.
    for (const QString& key : {QStringLiteral("requestId"), QStringLiteral("networkId")}) {
        // The old answer is combined with the new: own host, other host, own host gives true,
        // false, false, and a new id starts from true.
        const QString id = params.value(key).toString();
        if (!id.isEmpty())
            m_requests.insert(id, m_requests.value(id, true) && own);
    }
}

// Returns whether anything changed. Qt's JSON containers are held by value, so a changed item must
// be written back at each level or the cut would be lost.
bool CDPAgentScope::scrubValue(QJsonValue& value, bool ownRequest) const
{
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        bool changed = false;
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue item = array.at(i);
            if (scrubValue(item, ownRequest)) {
                array.replace(i, item);
                changed = true;
            }
        }
        if (changed)
            value = array;
        return changed;
    }
    if (!value.isObject())
        return false;
    QJsonObject object = value.toObject();
    if (scrub(object, ownRequest)) {
        value = object;
        return true;
    }
    return false;
}

// Walks the object and what is nested in it. ownRequest is inherited downwards until an object has
// a web address under url, which then decides for that object and what lies below it.
bool CDPAgentScope::scrub(QJsonObject& object, bool ownRequest) const
{
    // A request or response of its own address decides for what it holds.
    if (const QJsonValue url = object.value(QStringLiteral("url")); url.isString() && originOf(url.toString()))
        ownRequest = isPageHost(url.toString());
    bool changed = false;
    const auto cookieIsOwn = [this](const QJsonValue& entry, bool ownRequest) {
        // Three shapes: the entry is a cookie itself and has a domain, it holds one under cookie,
        // or it has neither and the request it came with decides.
        const QJsonObject item = entry.toObject();
        const QJsonValue cookie = item.contains(QStringLiteral("domain")) ? QJsonValue(item) : item.value(QStringLiteral("cookie"));
        if (cookie.isObject())
            return ownsCookieDomain(cookie.toObject().value(QStringLiteral("domain")).toString());
        return ownRequest;
    };
    for (auto it = object.begin(); it != object.end();) {
        const QString key = it.key();
        // Entries are judged one by one even for the page's own request, since a cookie's domain
        // outranks the request.
        if (key == u"associatedCookies" || key == u"blockedCookies" || key == u"exemptedCookies" || key == u"cookies") {
            if (it->isArray()) {
                QJsonArray kept;
                const QJsonArray all = it->toArray();
                for (const QJsonValue& entry : all)
                    if (cookieIsOwn(entry, ownRequest))
                        kept.append(entry);
                if (kept.size() != all.size()) {
                    *it = kept;
                    changed = true;
                }
            }
        } else if (key == u"rawCookieLine" || key == u"cookieLine") {
            // The line is plain text, so the object around it is tested: its domain or its cookie
            // member decides, else the request.
            if (!cookieIsOwn(QJsonValue(object), ownRequest)) {
                // erase() already returns the next member, so the step at the loop's end is
                // skipped.
                it = object.erase(it);
                changed = true;
                continue;
            }
        } else if (!ownRequest && (key == u"headers" || key == u"requestHeaders" || key == u"responseHeaders")) {
            if (it->isObject()) {
                QJsonObject headers = it->toObject();
                const QStringList names = headers.keys();
                for (const QString& name : names)
                    if (isCookieHeader(name))
                        headers.remove(name);
                if (headers.size() != it->toObject().size()) {
                    *it = headers;
                    changed = true;
                }
            } else if (it->isArray()) {
                QJsonArray headers;
                const QJsonArray all = it->toArray();
                for (const QJsonValue& header : all)
                    if (!isCookieHeader(header.toObject().value(QStringLiteral("name")).toString()))
                        headers.append(header);
                if (headers.size() != all.size()) {
                    *it = headers;
                    changed = true;
                }
            }
        } else if (!ownRequest && (key == u"headersText" || key == u"requestHeadersText")) {
            const QString text = it->toString();
            const QString kept = withoutCookieLines(text);
            if (kept != text) {
                *it = kept;
                changed = true;
            }
        } else if (it->isObject() || it->isArray()) {
            QJsonValue inner = *it;
            if (scrubValue(inner, ownRequest)) {
                *it = inner;
                changed = true;
            }
        }
        ++it;
    }
    return changed;
}

// An outcome left as built lets the message through unchanged. The steps are ordered: silence
// denied sessions, pass what needs no look, keep the session tables, then cut cookies from network
// traffic.
CDPAgentScope::EventOutcome CDPAgentScope::event(const QString& method, QByteArrayView message, const std::optional<QString>& session)
{
    EventOutcome outcome;
    // Attach and detach messages are let past this test because the tables below must record them
    // even when their session is denied or leaving.
    if (session && (m_denied.contains(*session) || m_leaving.contains(*session)) && method != u"Target.attachedToTarget"
        && method != u"Target.detachedFromTarget") {
        // What a target the agent was not given (or is leaving) says reaches
        // nobody; what attaches under it is not given either.
        outcome.drop = true;
        return outcome;
    }
    const bool targets = method == u"Target.attachedToTarget" || method == u"Target.detachedFromTarget" || method == u"Target.targetInfoChanged";
    const bool navigated = method == u"Page.frameNavigated";
    const bool network = method.startsWith(u"Network.") || method.startsWith(u"Fetch.") || method == u"Audits.issueAdded";
    if (!targets && !navigated && !network)
        return outcome;
    const QJsonObject whole = QJsonDocument::fromJson(message.toByteArray()).object();
    QJsonObject params = whole.value(QStringLiteral("params")).toObject();

    if (method == u"Target.attachedToTarget") {
        const QString child = params.value(QStringLiteral("sessionId")).toString();
        const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
        const QString type = info.value(QStringLiteral("type")).toString();
        const bool ownKind = type == u"iframe" || type == u"worker" || type == u"shared_worker";
        const bool underDenied = session && (m_denied.contains(*session) || m_leaving.contains(*session));
        if (child.isEmpty())
            return outcome;
        if (ownKind && !underDenied && isPageOrigin(info.value(QStringLiteral("url")).toString())) {
            m_attached.insert(child, Attached{info.value(QStringLiteral("targetId")).toString(), type, session, compact(info)});
            return outcome;
        }
        // Not the agent's: let it run as without the agent, and let it go.
        outcome.drop = true;
        m_denied.insert(child);
        m_deniedTargets.insert(info.value(QStringLiteral("targetId")).toString());
        // Nothing is asked of the engine: a detach has already been requested for a session
        // further up.
        if (underDenied)
            return outcome;
        // Comes before the detach because it is sent on the child's own session, which ends with
        // the detach.
        if (params.value(QStringLiteral("waitingForDebugger")).toBool())
            outcome.toEngine.push_back(ToEngine{QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, child});
        outcome.toEngine.push_back(ToEngine{QStringLiteral("Target.detachFromTarget"), QJsonObject{{QStringLiteral("sessionId"), child}}, session});
        return outcome;
    }
    if (method == u"Target.detachedFromTarget") {
        const QString child = params.value(QStringLiteral("sessionId")).toString();
        // The agent was not told of the attach, so it is not told of the end either.
        if (m_denied.remove(child)) {
            m_deniedTargets.remove(params.value(QStringLiteral("targetId")).toString());
            outcome.drop = true;
            return outcome;
        }
        // It goes with every session attached under it.
        QStringList gone{child};
        // Works down the tree without recursion: if a frame holds a worker, removing the frame
        // finds the worker by its parent. Keys are gathered in gone and removed on a later turn,
        // so the hash is not altered while it is being read.
        while (!gone.isEmpty()) {
            const QString one = gone.takeLast();
            m_leaving.remove(one);
            m_attached.remove(one);
            for (auto it = m_attached.constBegin(); it != m_attached.constEnd(); ++it)
                if (it->parent == one)
                    gone.append(it.key());
        }
        if (session && (m_denied.contains(*session)))
            outcome.drop = true;
        return outcome;
    }
    // Tells whether an attached target has left the page's origin, and if so starts its detach.
    // The session is marked as leaving first, so later messages from it are dropped and a second
    // notice of the same move asks for no second detach.
    const auto moved = [&](const QString& targetId, const QString& url) {
        if (isPageOrigin(url))
            return false;
        for (auto it = m_attached.constBegin(); it != m_attached.constEnd(); ++it) {
            if (it->targetId != targetId || m_leaving.contains(it.key()))
                continue;
            m_leaving.insert(it.key());
            detach(it.key(), outcome);
            return true;
        }
        return false;
    };
    if (method == u"Target.targetInfoChanged") {
        const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
        if (m_deniedTargets.contains(info.value(QStringLiteral("targetId")).toString())) {
            outcome.drop = true;
            return outcome;
        }
        if (moved(info.value(QStringLiteral("targetId")).toString(), info.value(QStringLiteral("url")).toString()))
            outcome.drop = true;
        return outcome;
    }
    if (navigated) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        const QString url = frame.value(QStringLiteral("url")).toString();
        // The page's main frame has neither session nor parent frame. Its new address becomes the
        // measure for the origin, host and cookie tests that follow.
        if (!session && !frame.contains(QStringLiteral("parentId"))) {
            m_pageUrl = url;
            return outcome;
        }
        // Only the frame that is the session's own target counts here; a frame nested within it
        // leaves the session alone.
        if (session && m_attached.value(*session).targetId == frame.value(QStringLiteral("id")).toString() && moved(frame.value(QStringLiteral("id")).toString(), url))
            outcome.drop = true;
        return outcome;
    }

    // Network traffic: what it says of other sites' cookies is cut.
    if (method == u"Network.requestWillBeSent" || method == u"Network.responseReceived" || method == u"Network.webSocketCreated"
        || method == u"Fetch.requestPaused")
        noteRequest(params);
    // Skips the walk when the word appears nowhere; lower-casing lets Set-Cookie count.
    // noteRequest has to come before this return, or requests without cookies would stay unknown.
    if (!message.toByteArray().toLower().contains("cookie"))
        return outcome;
    // A request not noted yet is treated as another site's, so doubt leads to cutting.
    if (scrub(params, requestIsOwn(params).value_or(false))) {
        QJsonObject rewritten = whole;
        rewritten.insert(QStringLiteral("params"), params);
        outcome.replaced = compact(rewritten);
    }
    return outcome;
}

} // namespace orlo
