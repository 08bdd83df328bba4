/*
 * Sends one HTTP request through the given network manager and reduces its end to a single Reply
 * for done. Two signals drive it: downloadProgress aborts an oversized body, and finished, which
 * an abort also triggers, builds the Reply. Two shared flags tie these to the returned cancel: one
 * keeps done from running twice or after a cancel, the other tells a length abort from a network
 * error.
 */
#include "OrloShell/Feedback/FeedbackHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace orlo::FeedbackHttp {

// The first match wins; an absent header and an empty one both give an empty array.
QByteArray Reply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FeedbackCancel send(const QPointer<QNetworkAccessManager>& client, const Request& request, std::function<void(Reply)> done)
{
    if (!client) {
        // done runs before send returns here, so the caller must not count on holding the cancel
        // by then.
        done(Reply{false, 0, {}, {}, QStringLiteral("the HTTP client is gone")});
        return [] {};
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(request.timeoutMilliseconds);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect is not followed: it comes back as an answered reply with its 3xx status.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* reply = request.body ? client->sendCustomRequest(networkRequest, request.method, *request.body)
                                        : client->sendCustomRequest(networkRequest, request.method);
    QPointer<QNetworkReply> guard(reply);
    auto finished = std::make_shared<bool>(false);
    auto tooLong = std::make_shared<bool>(false);
    const qint64 limit = request.maxReplyBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, tooLong](qint64 received, qint64) {
        if (received > limit && !*tooLong) {
            *tooLong = true;
            // The flag is set first because abort can emit finished at once, and that handler
            // reads it.
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, limit, finished, tooLong, done = std::move(done)] {
        // Comes before the check so that a cancelled reply is freed too.
        reply->deleteLater();
        if (*finished)
            return;
        *finished = true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*tooLong || reply->bytesAvailable() > limit) {
            done(Reply{false, 0, {}, {}, QStringLiteral("the reply was too long")});
            return;
        }
        // A 404 or 500 has a status and so goes on as answered.
        if (!status.isValid()) {
            done(Reply{false, 0, {}, {}, reply->errorString()});
            return;
        }
        done(Reply{true, status.toInt(), reply->readAll(), reply->rawHeaderPairs(), {}});
    });
    // Raises finished before aborting, so the handler the abort triggers skips done.
    return [guard, finished] {
        if (guard && !*finished) {
            *finished = true;
            guard->abort();
        }
    };
}

} // namespace orlo::FeedbackHttp
