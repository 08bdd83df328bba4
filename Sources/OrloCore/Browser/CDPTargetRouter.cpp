/*
 * Lets several DevTools clients share one page's engine connection. step reads a client's message
 * and either answers it in the role of a browser endpoint or checks it and forwards it under a
 * fresh id. stepFromEngine leads a reply back to its asker through m_pending and copies events to
 * the attached clients. Nothing is sent here: the methods change the state and return Effects,
 * whose order the caller has to keep. When a page is replaced, the calls run pageGone,
 * pageAppeared, and then the bootstrap reply, which sets off announcePage.
 */
#include "OrloCore/Browser/CDPTargetRouter.h"

#include "OrloCore/Browser/JsonMembers.h"
#include "OrloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <utility>

namespace orlo {

namespace {

using Member = JsonMembers::Member;

const QString idKey = QStringLiteral("id");
const QString methodKey = QStringLiteral("method");
const QString paramsKey = QStringLiteral("params");
const QString sessionIdKey = QStringLiteral("sessionId");

QString pageSession() { return QString::fromLatin1(CDPTargetRouter::pageSessionId); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// {"id":<id>,"result":<result>[,"sessionId":<sid>]} with the request's id as
// it was written, left out when the request had none.
QByteArray replyText(const std::optional<QByteArray>& id, QByteArrayView result, const std::optional<QString>& sessionId)
{
    QByteArray out("{");
    if (id)
        out.append("\"id\":").append(*id).append(',');
    out.append("\"result\":").append(result);
    if (sessionId)
        out.append(",\"sessionId\":").append(JsonMembers::quoted(*sessionId));
    out.append('}');
    return out;
}

// The message goes through QJsonDocument, so quotes in a method name or address sent by a client
// come out escaped. The id is appended raw, which is sound because step has validated the JSON it
// was cut from.
QByteArray errorText(const std::optional<QByteArray>& id, int code, const QString& message, const std::optional<QString>& sessionId)
{
    QByteArray out("{\"error\":");
    out.append(compact(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}));
    if (id)
        out.append(",\"id\":").append(*id);
    if (sessionId)
        out.append(",\"sessionId\":").append(JsonMembers::quoted(*sessionId));
    out.append('}');
    return out;
}

// params must already be JSON text, as it is spliced in without quoting. Without a session the
// event belongs to the browser endpoint itself, as the Target events sent from here do.
QByteArray eventText(QStringView method, QByteArrayView params, const std::optional<QString>& sessionId = std::nullopt)
{
    QByteArray out("{\"method\":");
    out.append(JsonMembers::quoted(method)).append(",\"params\":").append(params);
    if (sessionId)
        out.append(",\"sessionId\":").append(JsonMembers::quoted(*sessionId));
    out.append('}');
    return out;
}

// Domains and methods that act beyond the one page: other pages and
// contexts, the account's storage, the machine, the browser itself.
bool reachesBeyondPage(const QString& method)
{
    // A name without a dot is taken whole as its domain, so a bare "Storage" is caught like
    // "Storage.getCookies".
    const qsizetype dot = method.indexOf(QLatin1Char('.'));
    const QStringView domain = dot < 0 ? QStringView(method) : QStringView(method).first(dot);
    if (domain == u"Browser" || domain == u"Storage" || domain == u"SystemInfo")
        return true;
    // The whole cookie jar of the account, every panel's sessions in it; and
    // downloads saved where the asker says, past the user's dialog.
    if (method == u"Network.getAllCookies" || method == u"Network.clearBrowserCookies" || method == u"Page.setDownloadBehavior")
        return true;
    // For Target the list names what may pass, so a method it does not mention is refused by
    // default. The domains above work the other way round: what is not named there goes through.
    if (domain == u"Target")
        return method != u"Target.setAutoAttach" && method != u"Target.getTargetInfo" && method != u"Target.detachFromTarget";
    return false;
}

// The cookie methods that name sites, and the host each names; a method
// that names no site acts on the page's own (getCookies without urls).
bool isCookieMethod(QStringView method)
{
    return method == u"Network.getCookies" || method == u"Network.setCookie" || method == u"Network.setCookies"
        || method == u"Network.deleteCookies" || method == u"Page.deleteCookie";
}

// Whether every site a cookie method names is the page's own host: the
// cookies of the account's other sites (another panel's session among them)
// are neither read nor planted nor removed.
bool keepsToHost(QStringView method, const QJsonObject& params, const QString& host)
{
    // An absent value counts as own, and a present one must be a string equal to the host. With
    // host "a.test", the domain ".A.Test" is lowered, loses its dot and matches, while "test" and
    // "b.a.test" do not. A malformed url yields an empty host and so fails, and a page without a
    // host, such as about:blank, owns no named site.
    const auto own = [&host](const QJsonValue& value, bool isDomain) {
        if (value.isUndefined())
            return true;
        if (!value.isString() || host.isEmpty())
            return false;
        QString named = isDomain ? value.toString().toLower() : QUrl(value.toString(), QUrl::StrictMode).host().toLower();
        if (isDomain && named.startsWith(QLatin1Char('.')))
            named.remove(0, 1);
        return named == host;
    };
    // Both members are tested because either can name a site: a cookie with the page's url and
    // another site's domain fails.
    const auto cookie = [&own](const QJsonValue& value) {
        return value.isObject() && own(value.toObject().value(QStringLiteral("url")), false)
            && own(value.toObject().value(QStringLiteral("domain")), true);
    };
    if (method == u"Network.getCookies") {
        const QJsonValue urls = params.value(QStringLiteral("urls"));
        if (urls.isUndefined())
            return true;
        // An empty list is refused, unlike an absent one, which passes here and is given the
        // page's address in forwardToPage.
        if (!urls.isArray() || urls.toArray().isEmpty())
            return false;
        for (const QJsonValue& url : urls.toArray())
            if (!own(url, false))
                return false;
        return true;
    }
    if (method == u"Network.setCookies") {
        const QJsonValue cookies = params.value(QStringLiteral("cookies"));
        if (!cookies.isArray())
            return false;
        for (const QJsonValue& one : cookies.toArray())
            if (!cookie(one))
                return false;
        return true;
    }
    return cookie(params);
}

// Looks up each key again and notes whether the lookup reports a second one. Text that cannot be
// read as members counts as having no duplicate, so a caller that needs an object must see to that
// itself.
bool hasDuplicateMember(QByteArrayView params)
{
    bool duplicate = false;
    if (const auto named = JsonMembers::members(params)) {
        for (const Member& member : *named) {
            bool again = false;
            JsonMembers::find(*named, member.key, &again);
            duplicate = duplicate || again;
        }
    }
    return duplicate;
}

// The addresses a driven page may be sent to. Anything else (the engine's own
// pages, local files, view-source:, javascript:, another program's scheme)
// stays out of an agent's reach. Written exactly: the engine would strip
// blanks and control characters that would hide a scheme from a looser
// reading.
bool isDrivableAddress(const QString& url)
{
    // The colon is part of each prefix, so "HTTPS:" passes after lowering and "httpsx:" does not;
    // a leading blank or tab also fails, since no prefix matches then. about:blank must stand
    // alone or be followed by # or ?, which keeps out a name such as "about:blankx".
    const QString lower = url.toLower();
    for (const char* scheme : {"http:", "https:", "data:"})
        if (lower.startsWith(QLatin1String(scheme)))
            return true;
    return lower == u"about:blank" || lower.startsWith(u"about:blank#") || lower.startsWith(u"about:blank?");
}

QString notAvailableText(const QString& method)
{
    return QStringLiteral("'%1' is not available here: this endpoint drives one Orlo panel's page").arg(method);
}

QString notDrivableText(const QString& url)
{
    return QStringLiteral("this panel cannot be sent to %1; only http, https, data and about:blank addresses are open to agents")
        .arg(url);
}

QString otherSiteText(const QString& method, const QString& host)
{
    return QStringLiteral("'%1' may name only this page's own site (%2); other sites' cookies are not open to agents")
        .arg(method, host.isEmpty() ? QStringLiteral("none") : host);
}

QString unknownTargetText() { return QStringLiteral("No target with given id found"); }

QString unknownSessionText() { return QStringLiteral("Session with given id not found."); }

QString pinnedText(const QString& url)
{
    return QStringLiteral("this panel is pinned to loopback origins and cannot navigate to ") + url
           + QStringLiteral("; ask the user for a browser panel they arm themselves");
}

} // namespace

// One message from a client, read.
struct CDPTargetRouter::Request {
    // A view of the bytes given to step, as params is. Both hold only while that call runs, so
    // whatever outlives it (an effect, an entry in m_pending) needs a copy.
    QByteArrayView json;
    std::vector<Member> members;
    QString method;
    std::optional<QByteArray> id; // as written
    // Set only for an integer id. A request without one is forwarded with its id as written and
    // gets no entry in m_pending.
    std::optional<qint64> integerId;
    QByteArrayView params; // "{}" when absent or not an object
    // Set whenever the member is there, even if its value is not a string; sid stays empty in that
    // case. It is an index into members, the form the edits in forwardToPage take.
    std::optional<qsizetype> sessionMember;
    std::optional<QString> sid; // the sessionId when it is a string

    // The params as an object, for the methods answered here (small).
    QJsonObject paramsObject() const { return QJsonDocument::fromJson(params.toByteArray()).object(); }
};

// A browser-mode client that calls one of these without a session gets a refusal that says why, in
// place of the "wasn't found" error for unknown methods.
const QStringList& CDPTargetRouter::refused()
{
    static const QStringList methods{QStringLiteral("Target.createTarget"), QStringLiteral("Target.createBrowserContext"),
                                     QStringLiteral("Target.disposeBrowserContext"), QStringLiteral("Target.closeTarget"),
                                     QStringLiteral("Browser.close")};
    return methods;
}

QString CDPTargetRouter::refusedText() { return QStringLiteral("this endpoint is one Orlo panel; open a new panel yourself"); }

// Cuts the product at its first slash: "Chrome/1.2" gives "1.2", returned second, after the user
// agent. Text that is not a JSON object reads as an empty one, so it ends in none just like a
// missing slash or an empty user agent.
std::optional<std::pair<QString, QString>> CDPTargetRouter::versionFrom(const QByteArray& getVersionResult)
{
    const QJsonObject result = QJsonDocument::fromJson(getVersionResult).object();
    const QString product = result.value(QStringLiteral("product")).toString();
    const QString userAgent = result.value(QStringLiteral("userAgent")).toString();
    const qsizetype slash = product.indexOf(QLatin1Char('/'));
    if (slash < 0 || userAgent.isEmpty())
        return std::nullopt;
    return std::pair(userAgent, product.mid(slash + 1));
}

// Forward ids count up from firstForwardId for client requests and the router's own messages
// alike, so a number in a reply points to one sender. The counter is not reset when the page goes,
// which keeps a late reply from matching a newer request.
CDPTargetRouter::CDPTargetRouter(PageInfo page, qint64 firstForwardId, std::optional<PanelPin> pin, std::optional<CDPAgentScope> agent)
    : m_page(std::move(page)), m_nextForwardId(firstForwardId), m_pin(pin), m_agent(std::move(agent))
{
    // The scope judges addresses against the page's own, so it has to know that address before the
    // first request comes.
    if (m_agent)
        m_agent->pageDidNavigate(m_page.url);
}

// Built afresh from m_page at each call, so an address set by pageDidNavigate shows in the next
// answer. "attached" is fixed to true, whatever the clients have done.
QByteArray CDPTargetRouter::targetInfo() const
{
    return compact(QJsonObject{{QStringLiteral("targetId"), m_page.targetId},
                               {QStringLiteral("type"), QStringLiteral("page")},
                               {QStringLiteral("title"), m_page.title},
                               {QStringLiteral("url"), m_page.url},
                               {QStringLiteral("attached"), true},
                               {QStringLiteral("canAccessOpener"), false},
                               {QStringLiteral("browserContextId"), QString::fromLatin1(browserContextId)}});
}

// Page-mode clients are part of the count from the moment they connect. The sharing of the Runtime
// domain rests on this number.
int CDPTargetRouter::attachedCount() const
{
    int count = 0;
    for (const Client& client : m_clients)
        count += client.attachedToPage ? 1 : 0;
    return count;
}

// Asks the engine for the page's target id. No client waits for this reply, so it is recognised by
// m_bootstrapId and has no entry in m_pending. A second call before the reply replaces the id, and
// the earlier reply is then ignored.
CDPTargetRouter::Effects CDPTargetRouter::bootstrap()
{
    const qint64 id = m_nextForwardId++;
    m_bootstrapId = id;
    return {Forward{"{\"id\":" + QByteArray::number(id) + ",\"method\":\"Target.getTargetInfo\"}"}};
}

// A page-mode client counts as attached at once. A browser-mode one gets page events only after
// Target.setAutoAttach or Target.attachToTarget, or when announcePage lets it rejoin.
void CDPTargetRouter::attach(qint64 client, Mode mode) { m_clients.insert(client, Client{mode, mode == Mode::page}); }

// The client's pending requests go with it, so their late replies find no entry and are discarded.
// It is removed before the Runtime check, which must no longer count it.
CDPTargetRouter::Effects CDPTargetRouter::detach(qint64 client)
{
    m_clients.remove(client);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->client == client)
            it = m_pending.erase(it);
        else
            ++it;
    }
    return releaseRuntimeIfUnused();
}

// Turns the Runtime domain off when the last attached client has left. The contexts are forgotten
// with it; the next Runtime.enable reaches the engine again and its events fill the list anew. The
// id is drawn from the counter but noted nowhere, so the reply ends in stepFromEngine.
CDPTargetRouter::Effects CDPTargetRouter::releaseRuntimeIfUnused()
{
    if (!m_runtimeEnabled || attachedCount() > 0)
        return {};
    m_runtimeEnabled = false;
    m_contexts.clear();
    const qint64 id = m_nextForwardId++;
    return {Forward{"{\"id\":" + QByteArray::number(id) + ",\"method\":\"Runtime.disable\"}"}};
}

// Reads one message and picks its path. An unknown client yields no effects. Text that is not
// valid JSON, a repeated top-level member the router reads, or a method that is missing or not a
// string costs the client its connection instead of an error reply.
CDPTargetRouter::Effects CDPTargetRouter::step(qint64 client, const QByteArray& inbound)
{
    const auto found = m_clients.constFind(client);
    if (found == m_clients.constEnd())
        return {};
    // A copy, so that later changes to m_clients cannot pull it away.
    const Client state = *found;

    // What a client sends reaches the engine, so it must be JSON through and
    // through, and the members the router reads must be the ones the engine
    // reads: a second "method" or "sessionId" could say otherwise.
    Request request;
    request.json = inbound;
    auto members = JsonMembers::isValid(inbound) ? JsonMembers::members(inbound) : std::nullopt;
    if (!members)
        return {DropClient{client}};
    request.members = std::move(*members);
    for (const QString& key : {idKey, methodKey, paramsKey, sessionIdKey}) {
        bool duplicate = false;
        JsonMembers::find(request.members, key, &duplicate);
        if (duplicate)
            return {DropClient{client}};
    }
    const Member* method = JsonMembers::find(request.members, methodKey);
    const std::optional<QString> methodName = method ? JsonMembers::string(method->value(inbound)) : std::nullopt;
    if (!methodName)
        return {DropClient{client}};
    request.method = *methodName;
    if (const Member* id = JsonMembers::find(request.members, idKey)) {
        request.id = id->value(inbound).toByteArray();
        request.integerId = JsonMembers::integer(id->value(inbound));
    }
    request.params = QByteArrayView("{}");
    if (const Member* params = JsonMembers::find(request.members, paramsKey); params && JsonMembers::isObject(params->value(inbound)))
        request.params = params->value(inbound);
    if (const Member* session = JsonMembers::find(request.members, sessionIdKey)) {
        request.sessionMember = session - request.members.data();
        request.sid = JsonMembers::string(session->value(inbound));
    }

    // In browser mode the mere presence of a sessionId decides, even when its value is not a
    // string. Only messages without one are meant for the browser endpoint.
    if (state.mode == Mode::page || request.sessionMember)
        return forwardToPage(client, state, request);
    return answerLocally(client, request);
}

// Plays the browser endpoint from m_page, the client's flags and fixed values; nothing goes to the
// engine from here. Page-mode clients do not reach this method, and the replies carry no sessionId
// because the request had none.
CDPTargetRouter::Effects CDPTargetRouter::answerLocally(qint64 client, const Request& request)
{
    const QString& method = request.method;
    const auto reply = [&](QByteArrayView result) { return Send{client, replyText(request.id, result, std::nullopt)}; };
    if (method == u"Browser.getVersion") {
        return {reply(compact(QJsonObject{{QStringLiteral("protocolVersion"), QStringLiteral("1.3")},
                                          {QStringLiteral("product"), QStringLiteral("Chrome/") + m_page.productVersion},
                                          {QStringLiteral("revision"), QStringLiteral("@orlo")},
                                          {QStringLiteral("userAgent"), m_page.userAgent},
                                          {QStringLiteral("jsVersion"), QString()}}))};
    }
    if (method == u"Target.setAutoAttach") {
        Effects effects;
        Client& state = m_clients[client];
        // While the page is gone there is nothing to attach to, so the wish is kept in rejoins for
        // announcePage. Otherwise the attach event goes out ahead of the reply, and a client
        // already attached gets no second event. A false or missing autoAttach is answered and
        // changes nothing.
        if (request.paramsObject().value(QStringLiteral("autoAttach")) == QJsonValue(true) && m_pageGone) {
            state.rejoins = true;
        } else if (request.paramsObject().value(QStringLiteral("autoAttach")) == QJsonValue(true) && !state.attachedToPage) {
            state.attachedToPage = true;
            QByteArray params("{\"sessionId\":\"");
            params.append(pageSessionId).append("\",\"targetInfo\":").append(targetInfo()).append(",\"waitingForDebugger\":false}");
            effects.push_back(Send{client, eventText(u"Target.attachedToTarget", params)});
        }
        effects.push_back(reply("{}"));
        return effects;
    }
    // The params are not read: there is one page to attach to, and its session id is fixed, so a
    // repeated call returns the same session.
    if (method == u"Target.attachToTarget") {
        m_clients[client].attachedToPage = true;
        return {reply(QByteArray("{\"sessionId\":\"") + pageSessionId + "\"}")};
    }
    // The client stays connected and may attach again; until then it gets no page events.
    if (method == u"Target.detachFromTarget") {
        m_clients[client].attachedToPage = false;
        return {reply("{}")};
    }
    if (method == u"Target.setDiscoverTargets") {
        Effects effects;
        const bool discover = request.paramsObject().value(QStringLiteral("discover")) == QJsonValue(true);
        // Kept even while the page is gone: announcePage sends targetCreated to those who
        // discover, and pageGone tells them of the page's end though they may not be attached.
        m_clients[client].discovers = discover;
        if (discover && !m_pageGone)
            effects.push_back(Send{client, eventText(u"Target.targetCreated", "{\"targetInfo\":" + targetInfo() + "}")});
        effects.push_back(reply("{}"));
        return effects;
    }
    if (method == u"Target.getTargets")
        return {reply("{\"targetInfos\":[" + targetInfo() + "]}")};
    if (method == u"Target.getTargetInfo") {
        const QJsonValue targetId = request.paramsObject().value(QStringLiteral("targetId"));
        // The page's own id gets the page. A request without an id falls through to the browser
        // target below, and so does any other id when the router has no agent scope.
        if (targetId.isString() && targetId.toString() == m_page.targetId)
            return {reply("{\"targetInfo\":" + targetInfo() + "}")};
        // An agent learns of no target but its page and those attached under it.
        if (m_agent && !targetId.isUndefined()) {
            if (const std::optional<QByteArray> info = m_agent->attachedTargetInfo(targetId.toString()); info && targetId.isString())
                return {reply("{\"targetInfo\":" + *info + "}")};
            return {Send{client, errorText(request.id, -32602, unknownTargetText(), std::nullopt)}};
        }
        return {reply("{\"targetInfo\":" + compact(QJsonObject{{QStringLiteral("targetId"), QString::fromLatin1(browserTargetId)},
                                                                {QStringLiteral("type"), QStringLiteral("browser")},
                                                                {QStringLiteral("title"), QString()},
                                                                {QStringLiteral("url"), QString()},
                                                                {QStringLiteral("attached"), true},
                                                                {QStringLiteral("canAccessOpener"), false}})
                      + "}")};
    }
    if (method == u"Target.getBrowserContexts")
        return {reply(QByteArray("{\"browserContextIds\":[\"") + browserContextId + "\"]}")};
    if (method == u"Browser.getWindowForTarget")
        return {reply("{\"bounds\":{\"windowState\":\"normal\"},\"windowId\":1}")};
    // Accepted without effect: nothing is stored or sent on. The same names sent with a session
    // are refused, through reachesBeyondPage.
    if (method == u"Browser.setWindowBounds" || method == u"Browser.setDownloadBehavior" || method == u"Target.setRemoteLocations")
        return {reply("{}")};
    if (refused().contains(method))
        return {Send{client, errorText(request.id, -32000, refusedText(), std::nullopt)}};
    return {Send{client, errorText(request.id, -32601, QStringLiteral("'") + method + QStringLiteral("' wasn't found"), std::nullopt)}};
}

// Takes a request through its checks, then edits it for the engine. The refusals all come before
// the Runtime flags change and before an entry is put in m_pending, so a refused request leaves no
// trace. A check placed further down would leave an entry that no reply clears.
CDPTargetRouter::Effects CDPTargetRouter::forwardToPage(qint64 client, const Client& state, const Request& request)
{
    const bool pageMode = state.mode == Mode::page;
    // A browser-mode client names the page's session by its fixed id, and a page-mode client is on
    // it whatever it sends. Any other id is one the engine gave to a target below the page.
    const bool onPageSession = pageMode || request.sid == pageSession();
    // Answers given here name the session the request came in on.
    const std::optional<QString> answerSession = pageMode ? std::nullopt : std::optional(request.sid.value_or(pageSession()));
    const auto refuse = [&](const QString& text) {
        return Effects{Send{client, errorText(request.id, -32000, text, answerSession)}};
    };

    // Between a page going and the one made in its place, its sessions are
    // gone, as the engine says of a session it no longer knows.
    if (m_pageGone)
        return {Send{client, errorText(request.id, -32001, QStringLiteral("Session with given id not found."), answerSession)}};
    // Stands ahead of the agent checks and holds for clients of a router without a scope too.
    if (reachesBeyondPage(request.method))
        return refuse(notAvailableText(request.method));
    std::optional<QByteArray> canonicalParams;
    if (m_agent) {
        // An agent names its page's session and those attached under it,
        // no other.
        if (request.sessionMember && !onPageSession && !(request.sid && m_agent->knowsSession(*request.sid)))
            return {Send{client, errorText(request.id, -32001, unknownSessionText(), answerSession)}};
        // The page's session is handed over as none, the form in which the scope and the engine
        // know it.
        const CDPAgentScope::Verdict verdict = m_agent->request(request.method, request.params, onPageSession ? std::nullopt : request.sid);
        if (const auto* refused = std::get_if<CDPAgentScope::Refuse>(&verdict))
            return {Send{client, errorText(request.id, refused->code, refused->text, answerSession)}};
        if (const auto* rewrite = std::get_if<CDPAgentScope::Rewrite>(&verdict)) {
            // What was read is what goes on: a second member further in
            // would name the engine something else.
            if (hasDuplicateMember(request.params))
                return {Send{client, errorText(request.id, -32000, QStringLiteral("'%1' names a member twice").arg(request.method), answerSession)}};
            canonicalParams = rewrite->params;
        }
        // Without a targetId the engine answers for the session's own target, which is within
        // reach. A named one must be the page's or one attached under it; otherwise the error is
        // the one for an id that does not exist, so the reply does not tell whether such a target
        // is there.
        if (request.method == u"Target.getTargetInfo") {
            const QJsonValue targetId = request.paramsObject().value(QStringLiteral("targetId"));
            if (!targetId.isUndefined()
                && !(targetId.isString() && (targetId.toString() == m_page.targetId || m_agent->isAttachedTarget(targetId.toString()))))
                return {Send{client, errorText(request.id, -32602, unknownTargetText(), answerSession)}};
        }
    }
    // A cookie method goes on as it was read here, so a second "url" or
    // "domain" further in cannot name another site to the engine. One that
    // names no site is the page's own: the engine would answer it for every
    // frame's address, another site's framed by the page among them.
    if (isCookieMethod(request.method)) {
        QJsonObject params = request.paramsObject();
        // The host alone, without scheme or port, because cookies are shared between the ports of
        // one host. It comes from the address last reported for the page.
        const QString host = QUrl(m_page.url).host().toLower();
        if (hasDuplicateMember(request.params) || !keepsToHost(request.method, params, host))
            return refuse(otherSiteText(request.method, host));
        // Filled in after the check, which lets an absent list pass. The engine then answers for
        // this one address.
        if (request.method == u"Network.getCookies" && !params.contains(QStringLiteral("urls")))
            params.insert(QStringLiteral("urls"), QJsonArray{m_page.url});
        canonicalParams = compact(params);
    }
    if (request.method == u"Page.navigate" || request.method == u"Page.navigateToHistoryEntry") {
        const auto params = JsonMembers::members(request.params);
        bool duplicate = false;
        const Member* url = params ? JsonMembers::find(*params, u"url", &duplicate) : nullptr;
        const std::optional<QString> address = url ? JsonMembers::string(url->value(request.params)) : std::nullopt;
        // Tested before the address itself: with two urls, the one read here need not be the one
        // the engine would take.
        if (duplicate)
            return refuse(notDrivableText(address.value_or(QString())));
        if (address && request.method == u"Page.navigate" && !isDrivableAddress(*address))
            return refuse(notDrivableText(*address));
        if (address && m_pin) {
            const QUrl parsed(*address, QUrl::StrictMode);
            if (parsed.isValid() && !m_pin->admits(parsed))
                return refuse(pinnedText(*address));
        }
    }

    // The Runtime domain is switched once for the page and shared by its clients. The first enable
    // goes to the engine, which reports the existing contexts. It would not report them again to a
    // second client, so those are replayed from m_contexts: with two known, the client gets two
    // events and then the empty result, in the order the engine itself would use.
    if (onPageSession && request.method == u"Runtime.enable") {
        if (m_runtimeEnabled) {
            Effects effects;
            for (const Context& context : std::as_const(m_contexts))
                effects.push_back(Send{client, eventText(u"Runtime.executionContextCreated", context.params, answerSession)});
            effects.push_back(Send{client, replyText(request.id, "{}", answerSession)});
            return effects;
        }
        // Set on forwarding, without waiting for the reply. An enable from another client in
        // between is answered with the contexts known so far, and an attached client gets the rest
        // as ordinary events.
        m_runtimeEnabled = true;
    } else if (onPageSession && request.method == u"Runtime.disable") {
        // While more than one client is attached the domain stays on, since switching it off would
        // silence the others. The asker gets its empty result and goes on receiving Runtime
        // events. Otherwise the request itself travels on and the state is cleared to match.
        if (attachedCount() > 1)
            return {Send{client, replyText(request.id, "{}", answerSession)}};
        m_runtimeEnabled = false;
        m_contexts.clear();
    }

    // Only the members that must differ are edited, named by their index: a text replaces the
    // member, nullopt cuts it, and appended holds those the request did not have.
    std::vector<JsonMembers::Replacement> replacements;
    std::vector<QByteArray> appended;
    if (canonicalParams) {
        if (const Member* params = JsonMembers::find(request.members, paramsKey))
            replacements.push_back({params - request.members.data(), JsonMembers::memberText(paramsKey, *canonicalParams)});
        else
            appended.push_back(JsonMembers::memberText(paramsKey, *canonicalParams));
    }
    // The page's session id is made up by the router and unknown to the engine, so it is cut. A
    // session of a target below the page is the engine's own and stays.
    if (request.sessionMember && onPageSession)
        replacements.push_back({*request.sessionMember, std::nullopt});
    // Two clients may both send id 1. They go out as, say, 40 and 41, and m_pending keeps for each
    // number the client, the id 1 and the session to restore.
    if (request.integerId) {
        const qint64 forwardId = m_nextForwardId++;
        m_pending.insert(forwardId, Pending{client, *request.integerId, request.sid});
        const Member* id = JsonMembers::find(request.members, idKey);
        replacements.push_back({id - request.members.data(), JsonMembers::memberText(idKey, QByteArray::number(forwardId))});
    }
    // Nothing to edit, as for a request without an integer id on a session below the page. The
    // bytes are copied because the effect outlives the view.
    if (replacements.empty() && appended.empty())
        return {Forward{request.json.toByteArray()}};
    return {Forward{JsonMembers::rebuild(request.json, request.members, replacements, appended)}};
}

// An integer id makes the message a reply, for one client at most; anything else is treated as an
// event for all attached clients. Unreadable text yields nothing. The message is taken by value so
// that it can be edited in place and moved into the last form made from it.
CDPTargetRouter::Effects CDPTargetRouter::stepFromEngine(QByteArray message)
{
    const auto members = JsonMembers::members(message);
    if (!members)
        return {};
    const Member* idMember = JsonMembers::find(*members, idKey);
    bool isReply = false;
    qint64 id = 0;
    if (const std::optional<qint64> number = idMember ? JsonMembers::integer(idMember->value(message)) : std::nullopt) {
        isReply = true;
        id = *number;
    }
    const Member* session = JsonMembers::find(*members, sessionIdKey);
    const auto sessionIndex = [&] { return session - members->data(); };

    if (isReply) {
        if (m_bootstrapId && *m_bootstrapId == id) {
            m_bootstrapId.reset();
            // An error reply has no result and leaves the target id as it was; a waiting
            // announcement goes out all the same.
            if (const Member* result = JsonMembers::find(*members, QStringLiteral("result"))) {
                const QJsonValue targetId = QJsonDocument::fromJson(result->value(message).toByteArray())
                                                .object()
                                                .value(QStringLiteral("targetInfo"))
                                                .toObject()
                                                .value(QStringLiteral("targetId"));
                if (targetId.isString())
                    m_page.targetId = targetId.toString();
            }
            // The exchange clears the flag, so one pageAppeared leads to one announcement.
            if (std::exchange(m_announceOnBootstrap, false))
                return announcePage();
            return {};
        }
        // There is no entry when the client has left, when the page went in between, or when the
        // router itself sent the message, as with Runtime.disable and the scope's detachments.
        // Such replies end here.
        const auto entry = m_pending.constFind(id);
        if (entry == m_pending.constEnd())
            return {};
        const Pending pending = *entry;
        m_pending.erase(entry);
        const auto client = m_clients.constFind(pending.client);
        if (client == m_clients.constEnd())
            return {};
        // Puts back the number the client chose: a request with id 1 sent out as 41 returns with
        // id 1.
        std::vector<JsonMembers::Replacement> replacements{
            {idMember - members->data(), JsonMembers::memberText(idKey, QByteArray::number(pending.requestId))}};
        std::vector<QByteArray> appended;
        // A browser-mode client sorts replies by session, so the reply must name the one its
        // request came on. For the page's session the engine sends none and it is appended. A
        // page-mode client has no sessions, so a sessionId is cut.
        if (client->mode == Mode::browser) {
            const QByteArray sid = JsonMembers::memberText(sessionIdKey, JsonMembers::quoted(pending.sessionId.value_or(pageSession())));
            if (session)
                replacements.push_back({sessionIndex(), sid});
            else
                appended.push_back(sid);
        } else if (session) {
            replacements.push_back({sessionIndex(), std::nullopt});
        }
        return {Send{pending.client, JsonMembers::edited(std::move(message), *members, replacements, appended)}};
    }

    const Member* method = JsonMembers::find(*members, methodKey);
    Effects effects;
    if (m_agent && method) {
        // What an agent is not given is cut on the way, and targets it is
        // not given are let go.
        const std::optional<QString> name = JsonMembers::string(method->value(message));
        const std::optional<QString> sessionName = session ? JsonMembers::string(session->value(message)) : std::nullopt;
        if (name) {
            CDPAgentScope::EventOutcome outcome = m_agent->event(*name, message, sessionName);
            // These go out even when the event is dropped: a target kept from the clients must
            // still be released in the engine. They take ids from the shared counter without a
            // pending entry, so their replies reach nobody.
            for (const CDPAgentScope::ToEngine& to : outcome.toEngine) {
                QJsonObject sent{{idKey, m_nextForwardId++}, {methodKey, to.method}, {paramsKey, to.params}};
                if (to.sessionId)
                    sent.insert(sessionIdKey, *to.sessionId);
                effects.push_back(Forward{compact(sent)});
            }
            if (outcome.drop)
                return effects;
            if (outcome.replaced) {
                // The replacement runs through this method once more with the scope set aside. It
                // is thus not judged a second time, while the context list and the clients see
                // only the cut text. The scope must be put back before returning, or later
                // messages would pass unchecked.
                const std::optional<CDPAgentScope> agent = std::exchange(m_agent, std::nullopt);
                Effects passed = stepFromEngine(std::move(*outcome.replaced));
                m_agent = agent;
                effects.insert(effects.end(), passed.begin(), passed.end());
                return effects;
            }
        }
    }
    // Only the page's own session feeds m_contexts. Frames and workers below it number their
    // contexts themselves, so their ids could clash with the page's.
    if (!session && method) {
        const std::optional<QString> name = JsonMembers::string(method->value(message));
        const Member* paramsMember = JsonMembers::find(*members, paramsKey);
        const QByteArrayView params = paramsMember ? paramsMember->value(message) : QByteArrayView("{}");
        if (name == u"Runtime.executionContextCreated") {
            const QJsonValue contextId =
                QJsonDocument::fromJson(params.toByteArray()).object().value(QStringLiteral("context")).toObject().value(idKey);
            if (const std::optional<qint64> contextNumber = json::exactInteger(contextId)) {
                // A context reported again replaces its former entry, so a replay names it once,
                // with its latest params.
                m_contexts.removeIf([&](const Context& context) { return context.id == *contextNumber; });
                m_contexts.append(Context{*contextNumber, params.toByteArray()});
            }
        } else if (name == u"Runtime.executionContextDestroyed") {
            const QJsonValue contextId =
                QJsonDocument::fromJson(params.toByteArray()).object().value(QStringLiteral("executionContextId"));
            if (const std::optional<qint64> contextNumber = json::exactInteger(contextId))
                m_contexts.removeIf([&](const Context& context) { return context.id == *contextNumber; });
        } else if (name == u"Runtime.executionContextsCleared") {
            m_contexts.clear();
        }
    }

    // One form for page-mode clients (without a session) and one for
    // browser-mode clients (with one), each shared by the clients that take
    // it; the message itself becomes one of them.
    bool toPage = false;
    bool toBrowser = false;
    for (const Client& client : std::as_const(m_clients)) {
        toPage |= client.attachedToPage && client.mode == Mode::page;
        toBrowser |= client.attachedToPage && client.mode == Mode::browser;
    }
    // The list may already hold the scope's messages to the engine, so it is returned even when no
    // client listens.
    if (!toPage && !toBrowser)
        return effects;
    QByteArray forPage;
    QByteArray forBrowser;
    // Only the form that changes is edited, where the message lies when the
    // other form is not wanted.
    const auto take = [&message](bool keep) { return keep ? QByteArray(message) : std::exchange(message, QByteArray()); };
    // The edited form is made first, as the last line of each branch moves message away. With
    // page-mode clients alone, take gives the text up and forBrowser ends empty, which does no
    // harm because no client takes it. An event without a session mirrors this: it gains the
    // page's session for browser-mode clients.
    if (session) {
        if (toPage)
            forPage = JsonMembers::edited(take(toBrowser), *members, {{sessionIndex(), std::nullopt}}, {});
        forBrowser = std::move(message);
    } else {
        if (toBrowser)
            forBrowser = JsonMembers::edited(take(toPage), *members, {},
                                             {JsonMembers::memberText(sessionIdKey, JsonMembers::quoted(pageSession()))});
        forPage = std::move(message);
    }
    for (auto it = m_clients.constBegin(); it != m_clients.constEnd(); ++it)
        if (it->attachedToPage)
            effects.push_back(Send{it.key(), it->mode == Mode::page ? forPage : forBrowser});
    return effects;
}

// The new address is stored before anything is sent, because targetInfo and the cookie checks read
// it, and the scope is told at the same time. Only attached browser-mode clients hear of the
// change, since page-mode ones are shown no targets.
CDPTargetRouter::Effects CDPTargetRouter::pageDidNavigate(const QString& url, const QString& title)
{
    m_page.url = url;
    m_page.title = title;
    if (m_agent)
        m_agent->pageDidNavigate(url);
    Effects effects;
    const QByteArray event = eventText(u"Target.targetInfoChanged", "{\"targetInfo\":" + targetInfo() + "}");
    for (auto it = m_clients.constBegin(); it != m_clients.constEnd(); ++it)
        if (it->mode == Mode::browser && it->attachedToPage)
            effects.push_back(Send{it.key(), event});
    return effects;
}

// The final end: all clients are dropped, whereas pageGone keeps the browser-mode ones for a next
// page. A client's notices are queued before its DropClient, so they can still leave while the
// connection is open. Requests under way get no reply.
CDPTargetRouter::Effects CDPTargetRouter::pageDestroyed()
{
    Effects effects;
    const QByteArray targetId = JsonMembers::quoted(m_page.targetId);
    for (auto it = m_clients.constBegin(); it != m_clients.constEnd(); ++it) {
        if (it->mode == Mode::browser && it->attachedToPage) {
            effects.push_back(Send{it.key(), eventText(u"Target.detachedFromTarget",
                                                       QByteArray("{\"sessionId\":\"") + pageSessionId + "\",\"targetId\":" + targetId + "}")});
            effects.push_back(Send{it.key(), eventText(u"Target.targetDestroyed", "{\"targetId\":" + targetId + "}")});
        }
        effects.push_back(DropClient{it.key()});
    }
    m_clients.clear();
    m_pending.clear();
    m_runtimeEnabled = false;
    m_contexts.clear();
    if (m_agent)
        m_agent->pageGone();
    return effects;
}

// The page has gone but another may take its place. A page-mode connection is bound to the page
// and is dropped; a browser-mode one stays and is marked to rejoin.
CDPTargetRouter::Effects CDPTargetRouter::pageGone()
{
    Effects effects;
    const QByteArray targetId = JsonMembers::quoted(m_page.targetId);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->mode == Mode::page) {
            effects.push_back(DropClient{it.key()});
            it = m_clients.erase(it);
            continue;
        }
        if (it->attachedToPage)
            effects.push_back(Send{it.key(), eventText(u"Target.detachedFromTarget",
                                                       QByteArray("{\"sessionId\":\"") + pageSessionId + "\",\"targetId\":" + targetId + "}")});
        // A client that discovers without being attached knew of the target but had no session on
        // it, so it hears of the destruction alone.
        if (it->attachedToPage || it->discovers)
            effects.push_back(Send{it.key(), eventText(u"Target.targetDestroyed", "{\"targetId\":" + targetId + "}")});
        // Must run before attachedToPage is cleared. The former value is kept because a client may
        // have asked for auto-attach while no page was there, or pageGone may come twice, and
        // neither wish may be lost.
        it->rejoins = it->rejoins || it->attachedToPage;
        it->attachedToPage = false;
        ++it;
    }
    m_pending.clear();
    m_runtimeEnabled = false;
    m_contexts.clear();
    // A bootstrap reply still under way speaks of the old page; accepting it would put the old
    // target id on the new one.
    m_bootstrapId.reset();
    m_announceOnBootstrap = false;
    m_pageGone = true;
    if (m_agent)
        m_agent->pageGone();
    return effects;
}

// Clients hear of the new page only when the bootstrap reply has brought its target id, because
// the announcement carries that id. Requests are let through from this moment, though, as
// m_pageGone is cleared at once.
CDPTargetRouter::Effects CDPTargetRouter::pageAppeared()
{
    m_pageGone = false;
    m_announceOnBootstrap = true;
    return bootstrap();
}

// Runs once the new target id is known. A client that both discovers and rejoins gets
// targetCreated first and attachedToTarget after it, so it knows the target before a session on it
// appears. The session id is the same as before; the rejoins flag is spent here and set again by
// the next pageGone.
CDPTargetRouter::Effects CDPTargetRouter::announcePage()
{
    Effects effects;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->discovers)
            effects.push_back(Send{it.key(), eventText(u"Target.targetCreated", "{\"targetInfo\":" + targetInfo() + "}")});
        if (!it->rejoins)
            continue;
        it->rejoins = false;
        it->attachedToPage = true;
        QByteArray params("{\"sessionId\":\"");
        params.append(pageSessionId).append("\",\"targetInfo\":").append(targetInfo()).append(",\"waitingForDebugger\":false}");
        effects.push_back(Send{it.key(), eventText(u"Target.attachedToTarget", params)});
    }
    return effects;
}

} // namespace orlo
