/*
 * Turns the two steps of a device sign-in into JSON POSTs and reads the replies into typed
 * results. start and poll each build a JSON object and hand it to post, which sends it through
 * FeedbackHttp and passes on the raw body or a failure; readStart and readPoll then parse that
 * body without touching the network. The caller runs start first, then repeats poll with the
 * device code at its own pace, since no timer or retry lives here. The callbacks capture done and
 * not this object, so a poller may be destroyed while its request is under way.
 */
#include "OrloShell/Feedback/DeviceFlowPoller.h"

#include "OrloShell/Feedback/FeedbackHttp.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orlo {

DeviceFlowPoller::DeviceFlowPoller(QString clientID, QUrl webOrigin, QPointer<QNetworkAccessManager> client)
    : m_clientID(std::move(clientID))
    , m_webOrigin(std::move(webOrigin))
    , m_client(std::move(client))
{
}

// done gets a failure only when no HTTP answer arrived; an error status still delivers its body.
// With the client gone, done runs before post returns.
FeedbackCancel DeviceFlowPoller::post(const QString& path, const QJsonObject& fields,
                                      std::function<void(Result<QByteArray>)> done) const
{
    // setPath replaces the whole path rather than appending, so a base path in m_webOrigin is
    // dropped.
    QUrl url = m_webOrigin;
    url.setPath(path);
    FeedbackHttp::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    return FeedbackHttp::send(m_client, request, [done = std::move(done)](FeedbackHttp::Reply reply) {
        if (!reply.answered)
            done(Result<QByteArray>::failure(reply.error));
        else
            done(reply.body); // the status is not looked at: every reply is read as JSON
    });
}

namespace {

// Takes a JSON number only when it is whole and within 0 to 1e9, which fits an int. 5.0 gives 5,
// while 5.5, -1, the string "5" and a missing key give the fallback.
int integerOr(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    return number == double(qint64(number)) && number >= 0 && number <= 1e9 ? int(number) : fallback;
}

const QString malformed = QStringLiteral("the tracker's reply could not be read");

} // namespace

Result<DeviceFlowPoller::Start> DeviceFlowPoller::readStart(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return Result<Start>::failure(malformed);
    const QJsonObject object = document.object();
    const QJsonValue device = object.value(QStringLiteral("device_code")), user = object.value(QStringLiteral("user_code")),
                     uri = object.value(QStringLiteral("verification_uri"));
    // A missing key reads as undefined, which is not a string, so absent and mistyped codes fail
    // alike.
    if (!device.isString() || !user.isString() || !uri.isString())
        return Result<Start>::failure(malformed);
    // An unusable lifetime or interval does not fail the grant; the fallbacks equal the defaults
    // in Start.
    return Start{device.toString(), user.toString(), uri.toString(),
                 integerOr(object.value(QStringLiteral("expires_in")), 900),
                 integerOr(object.value(QStringLiteral("interval")), 5)};
}

Result<DeviceFlowPollResponse> DeviceFlowPoller::readPoll(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Only a body that is no JSON object is a failure; an error the tracker names is a successful
    // read with its own Kind.
    if (!document.isObject())
        return Result<DeviceFlowPollResponse>::failure(malformed);
    const QJsonObject object = document.object();
    const QJsonValue token = object.value(QStringLiteral("access_token"));
    if (token.isString())
        return DeviceFlowPollResponse::success(token.toString());
    const QJsonValue error = object.value(QStringLiteral("error"));
    using Kind = DeviceFlowPollResponse::Kind;
    if (error.isString()) {
        const QString code = error.toString();
        if (code == QLatin1String("slow_down"))
            return DeviceFlowPollResponse{Kind::slowDown, {}};
        if (code == QLatin1String("expired_token"))
            return DeviceFlowPollResponse{Kind::expiredToken, {}};
        if (code == QLatin1String("access_denied"))
            return DeviceFlowPollResponse{Kind::accessDenied, {}};
    }
    // An unlisted error code also lands here, so the caller goes on polling until its own expiry.
    return DeviceFlowPollResponse::pending();
}

FeedbackCancel DeviceFlowPoller::start(std::function<void(Result<Start>)> done) const
{
    return post(QStringLiteral("/login/device/code"), QJsonObject{{QStringLiteral("client_id"), m_clientID}},
                [done = std::move(done)](Result<QByteArray> body) {
                    if (!body)
                        done(Result<Start>::failure(body.reason()));
                    else
                        done(readStart(*body));
                });
}

FeedbackCancel DeviceFlowPoller::poll(const QString& deviceCode, std::function<void(Result<DeviceFlowPollResponse>)> done) const
{
    const QJsonObject fields{{QStringLiteral("client_id"), m_clientID},
                             {QStringLiteral("device_code"), deviceCode},
                             {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")}};
    return post(QStringLiteral("/login/oauth/access_token"), fields, [done = std::move(done)](Result<QByteArray> body) {
        if (!body)
            done(Result<DeviceFlowPollResponse>::failure(body.reason()));
        else
            done(readPoll(*body));
    });
}

} // namespace orlo
