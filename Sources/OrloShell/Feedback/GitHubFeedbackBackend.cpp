/*
 * Turns three tracker actions (filing an issue, commenting on one, searching for similar ones)
 * into HTTP calls and hands each result to a callback. Every action goes through perform, which
 * builds the request, waits for a token when a token source is set, sends, and lets statusError
 * sort replies into body or error. submit and searchSimilar then read the JSON body with
 * readIssue, while comment needs only the success. The returned FeedbackCancel covers both phases,
 * waiting for the token and waiting for the reply.
 */
#include "OrloShell/Feedback/GitHubFeedbackBackend.h"

#include "OrloShell/Feedback/FeedbackHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace orlo {

using Kind = FeedbackBackendError::Kind;

// The endpoints are copied into m_endpoints first and moved into m_destination second. Members
// initialise in the order the class declares them, so swapping those two declarations would copy
// from an object already moved from.
GitHubFeedbackBackend::GitHubFeedbackBackend(FeedbackEndpoints endpoints, TokenSource token,
                                             QPointer<QNetworkAccessManager> client)
    : m_endpoints(endpoints)
    , m_destination(std::move(endpoints))
    , m_token(std::move(token))
    , m_client(std::move(client))
{
}

// The order of the checks matters: a reply that never came is judged before its status is looked
// at, and the specific codes come before the 5xx range and the catch-all at the end.
std::optional<FeedbackBackendError> GitHubFeedbackBackend::statusError(const FeedbackHttp::Reply& reply)
{
    if (!reply.answered)
        return FeedbackBackendError::of(Kind::network, reply.error);
    const int status = reply.status;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    // A body that is not a JSON object gives an undefined value here, so isString() is false below
    // and the texts fall back to the bare status.
    const QJsonValue message = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("message"));
    if (status == 429)
        return FeedbackBackendError::of(Kind::rateLimited);
    if (status == 401)
        return FeedbackBackendError::of(Kind::unauthorized);
    if (status == 403) {
        // A 403 can mean either a spent quota or a missing permission, so one of three signs
        // decides: a Retry-After header, a remaining count of "0", or a message that mentions the
        // rate limit in any letter case. A 403 with a remaining count of "12" and the message
        // "Forbidden" is therefore notPermitted.
        const bool limited = !reply.header("Retry-After").isNull() || reply.header("X-RateLimit-Remaining") == "0"
                             || (message.isString() && message.toString().toLower().contains(QLatin1String("rate limit")));
        return FeedbackBackendError::of(limited ? Kind::rateLimited : Kind::notPermitted);
    }
    // Server failures count as network trouble, not as a refusal of the request: 503 becomes a
    // network error with the text "HTTP 503".
    if (status >= 500 && status <= 599)
        return FeedbackBackendError::of(Kind::network, QStringLiteral("HTTP ") + QString::number(status));
    // Whatever is left, unhandled redirects included, is rejected with the server's own message
    // when there is one: a 404 with "Not Found" carries that text, and without a message it
    // carries "HTTP 404".
    return FeedbackBackendError::of(Kind::rejected,
                                    message.isString() ? message.toString() : QStringLiteral("HTTP ") + QString::number(status));
}

std::optional<FeedbackIssue> GitHubFeedbackBackend::readIssue(const QJsonObject& object, const QUrl& repoURL)
{
    const QJsonValue number = object.value(QStringLiteral("number")), title = object.value(QStringLiteral("title")),
                     url = object.value(QStringLiteral("html_url")), state = object.value(QStringLiteral("state"));
    // JSON numbers are doubles, so the round trip through int refuses fractions: 12.5 turns into
    // 12, differs, and the issue does not read. A missing member is undefined and fails its type
    // test too.
    if (!number.isDouble() || number.toDouble() != double(int(number.toDouble())) || !title.isString() || !url.isString()
        || !state.isString())
        return std::nullopt;
    // Only the address has a fallback, since an issue with a bad link is still worth showing. The
    // scheme test catches relative text such as "issues/7", which parses as a valid URL but cannot
    // be opened by itself.
    QUrl address(url.toString(), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty())
        address = repoURL;
    return FeedbackIssue{number.toInt(), title.toString(), address, state.toString() == QLatin1String("closed")};
}

// Sends at once when no token source is set, otherwise when the source answers. Calls done with
// the body of a 2xx reply or with the error from statusError; if the cancel comes before the token
// does, done is not called at all.
FeedbackCancel GitHubFeedbackBackend::perform(const QByteArray& method, const QString& path, const QString& query,
                                              const std::optional<QJsonObject>& body,
                                              std::function<void(FeedbackOutcome<QByteArray>)> done)
{
    QUrl url(m_endpoints.apiOrigin);
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    // Once cancelled, nothing more is sent, even when the token arrives later.
    auto cancelled = std::make_shared<bool>(false);
    // Shared with the returned cancel function because the request may start only after perform
    // has returned; it stays empty until then.
    auto inFlight = std::make_shared<FeedbackCancel>();
    // Decided on the configured origin before the token is known. When it is false the request
    // still goes out, only without the Authorization header.
    const bool tokenAllowed = FeedbackEndpoints::mayCarryToken(QUrl(m_endpoints.apiOrigin));
    QPointer<QNetworkAccessManager> client = m_client;
    // Copies all it needs and uses no member of the backend, so a token that arrives after the
    // backend is gone does no harm. It is mutable because done is moved on into the reply handler,
    // which means it can send only once.
    auto sendWith = [=, done = std::move(done)](std::optional<QString> token) mutable {
        if (*cancelled)
            return;
        FeedbackHttp::Request request;
        request.method = method;
        request.url = url;
        request.headers = {{"Accept", "application/vnd.github+json"}, {"X-GitHub-Api-Version", "2022-11-28"}};
        if (token && tokenAllowed)
            request.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
        if (body) {
            request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
            request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        *inFlight = FeedbackHttp::send(client, request, [done = std::move(done)](FeedbackHttp::Reply reply) {
            if (const std::optional<FeedbackBackendError> error = statusError(reply))
                done(*error);
            else
                done(reply.body);
        });
    };
    if (m_token)
        m_token(std::move(sendWith));
    else
        sendWith(std::nullopt);
    // Reads inFlight when called, not when created, so the same function works before the token
    // arrives (the flag stops the send) and after it (the running request is cancelled).
    return [cancelled, inFlight] {
        *cancelled = true;
        if (*inFlight)
            (*inFlight)();
    };
}

FeedbackCancel GitHubFeedbackBackend::submit(const QString& title, const QString& body, const QStringList& labels,
                                             std::function<void(FeedbackOutcome<FeedbackIssue>)> done)
{
    const QJsonObject payload{{QStringLiteral("title"), title},
                              {QStringLiteral("body"), body},
                              {QStringLiteral("labels"), QJsonArray::fromStringList(labels)}};
    return perform("POST", QStringLiteral("/repos/") + m_destination.slug() + QStringLiteral("/issues"), {}, payload,
                   [repoURL = m_destination.repoURL(), done = std::move(done)](FeedbackOutcome<QByteArray> reply) {
                       if (auto* error = std::get_if<FeedbackBackendError>(&reply)) {
                           done(*error);
                           return;
                       }
                       // A 2xx status alone is not enough: the caller expects the new issue's
                       // number and address. An unreadable body is reported as an error even
                       // though the server accepted the post.
                       const std::optional<FeedbackIssue> issue =
                           readIssue(QJsonDocument::fromJson(std::get<QByteArray>(reply)).object(), repoURL);
                       if (issue)
                           done(*issue);
                       else
                           done(FeedbackBackendError::of(Kind::other, QStringLiteral("the created issue could not be read")));
                   });
}

FeedbackCancel GitHubFeedbackBackend::comment(int issueNumber, const QString& body,
                                              std::function<void(std::optional<FeedbackBackendError>)> done)
{
    return perform("POST",
                   QStringLiteral("/repos/") + m_destination.slug() + QStringLiteral("/issues/") + QString::number(issueNumber)
                       + QStringLiteral("/comments"),
                   {}, QJsonObject{{QStringLiteral("body"), body}},
                   [done = std::move(done)](FeedbackOutcome<QByteArray> reply) {
                       if (auto* error = std::get_if<FeedbackBackendError>(&reply))
                           done(*error);
                       else
                           done(std::nullopt);
                   });
}

FeedbackCancel GitHubFeedbackBackend::searchSimilar(const QString& words,
                                                    std::function<void(FeedbackOutcome<QList<FeedbackIssue>>)> done)
{
    // The words follow two qualifiers that narrow the search to issues of this repository. With
    // the slug "owner/app" and the words "crash on paste", q is "repo:owner/app is:issue crash on
    // paste" before encoding, and at most five hits are asked for.
    const QString query = FeedbackDestination::encodedQuery(
        {{QStringLiteral("q"), QStringLiteral("repo:") + m_destination.slug() + QStringLiteral(" is:issue ") + words},
         {QStringLiteral("per_page"), QStringLiteral("5")}});
    return perform("GET", QStringLiteral("/search/issues"), query, std::nullopt,
                   [repoURL = m_destination.repoURL(), done = std::move(done)](FeedbackOutcome<QByteArray> reply) {
                       if (auto* error = std::get_if<FeedbackBackendError>(&reply)) {
                           done(*error);
                           return;
                       }
                       const QJsonValue items = QJsonDocument::fromJson(std::get<QByteArray>(reply)).object().value(QStringLiteral("items"));
                       // An empty array is a good answer and gives an empty list; only a missing
                       // or mistyped "items" is an error.
                       if (!items.isArray()) {
                           done(FeedbackBackendError::of(Kind::other, QStringLiteral("the search reply could not be read")));
                           return;
                       }
                       QList<FeedbackIssue> issues;
                       for (const QJsonValue& item : items.toArray()) {
                           const std::optional<FeedbackIssue> issue = readIssue(item.toObject(), repoURL);
                           // One unreadable item fails the whole search, so callers get no partial
                           // list. The return also keeps done from being called a second time
                           // after the loop.
                           if (!issue) {
                               done(FeedbackBackendError::of(Kind::other, QStringLiteral("the search reply could not be read")));
                               return;
                           }
                           issues.append(*issue);
                       }
                       done(issues);
                   });
}

} // namespace orlo
