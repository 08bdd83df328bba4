/*
 * Asks the model server which account it uses and reduces the answer to signed in, signed out or
 * unknown. The reader calls the transport's function, the real transport builds the address and
 * sends the request through OllamaHttp, and the parser judges the status first and the JSON body
 * second. Failures travel through the same done callback as answers. When nothing can be sent,
 * done runs before the call returns, so callers must be ready for that.
 */
#include "OrloShell/Probes/OllamaAccountReader.h"

#include "OrloShell/Probes/OllamaHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace orlo {

namespace URLSessionOllamaAccountTransport {

OllamaAccountTransport make(QObject* owner)
{
    // The owner deletes the client, while copies of the transport may live longer. The QPointer
    // then turns null, which send reports as a failure.
    QPointer<QNetworkAccessManager> client = OllamaHttp::makeClient(owner);
    OllamaAccountTransport transport;
    transport.me = [client](const QString& host, std::function<void(Result<OllamaAccountReply>)> done) {
        const auto url = OllamaHttp::endpoint(host, QStringLiteral("/api/me"));
        if (!url) {
            done(Result<OllamaAccountReply>::failure(QStringLiteral("bad URL")));
            return;
        }
        OllamaHttp::send(client, "POST", *url, QByteArrayLiteral("{}"),
                         [done = std::move(done)](Result<OllamaHttp::Reply> reply) {
                             if (!reply.ok()) {
                                 done(Result<OllamaAccountReply>::failure(reply.reason()));
                                 return;
                             }
                             done(OllamaAccountReply{reply->body, reply->status});
                         });
    };
    return transport;
}

} // namespace URLSessionOllamaAccountTransport

namespace OllamaAccountParser {

namespace {

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is not an object, such as an array, counts as unreadable too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> stringField(const QJsonObject& object, const QString& key)
{
    // A missing key, null or a number all give none, but an empty string is returned as a value,
    // so callers for whom empty matters must test it.
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

std::optional<QUrl> webURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as "host/login", stops here because its scheme is empty.
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

OllamaSignInState parse(const QByteArray& body, int status)
{
    if (status == 200) {
        const auto object = objectOf(body);
        if (!object)
            return OllamaSignInState::unknown();
        const auto name = stringField(*object, QStringLiteral("name"));
        // Keeps the rule that an account's name is never empty: without a name the answer proves
        // no sign-in, whereas a missing email or plan is simply left out.
        if (!name || name->isEmpty())
            return OllamaSignInState::unknown();
        return OllamaSignInState::signedIn(OllamaAccount{*name, stringField(*object, QStringLiteral("email")),
                                                         stringField(*object, QStringLiteral("plan"))});
    }
    if (status == 401) {
        const auto object = objectOf(body);
        // The 401 alone settles the state, so an unreadable body costs only the sign-in address,
        // unlike under 200, where it makes the state unknown.
        if (!object)
            return OllamaSignInState::signedOut();
        const auto address = stringField(*object, QStringLiteral("signin_url"));
        return OllamaSignInState::signedOut(address ? webURL(*address) : std::nullopt);
    }
    return OllamaSignInState::unknown();
}

} // namespace OllamaAccountParser

namespace OllamaAccountReader {

void state(const QString& host, const OllamaAccountTransport& transport, std::function<void(OllamaSignInState)> done)
{
    // Calling an empty std::function would throw, so a transport without the function is answered
    // here.
    if (!transport.me) {
        done(OllamaSignInState::unknown());
        return;
    }
    transport.me(host, [done = std::move(done)](Result<OllamaAccountReply> reply) {
        done(reply.ok() ? OllamaAccountParser::parse(reply->body, reply->status) : OllamaSignInState::unknown());
    });
}

} // namespace OllamaAccountReader

} // namespace orlo
