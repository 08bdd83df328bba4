/*
 * Builds addresses and sends single requests for the model server's readers, turning Qt's reply
 * signal into one callback with a body and status or a failure reason. Callers first make a client
 * and an endpoint, then pass both to send. The client keeps no state between requests because send
 * switches off cache, cookies and credential reuse on each one.
 */
#include "OrloShell/Probes/OllamaHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orlo::OllamaHttp {

std::optional<QUrl> endpoint(const QString& host, const QString& path)
{
    // Strict mode refuses malformed text instead of repairing it, so a mistyped host gives no
    // address.
    const QUrl url(QStringLiteral("http://") + host + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QNetworkAccessManager* makeClient(QObject* owner)
{
    auto* client = new QNetworkAccessManager(owner);
    // Set explicitly so that an application-wide proxy does not capture requests meant for the
    // local machine.
    client->setProxy(QNetworkProxy::NoProxy);
    return client;
}

void send(const QPointer<QNetworkAccessManager>& client, const QByteArray& method, const QUrl& url,
          const QByteArray& body, std::function<void(Result<Reply>)> done)
{
    // Here done runs before send returns; after a request has started it runs later, from the
    // event loop.
    if (!client) {
        done(Result<Reply>::failure(QStringLiteral("the HTTP client is gone")));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = nullptr;
    // Any method other than "POST" goes out as a GET, and body is then ignored.
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = client->post(request, body);
    } else {
        reply = client->get(request);
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // The reply is still emitting its signal, so deletion is postponed to the event loop; its
        // body and attributes stay readable below.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP answer counts whatever its status; only a missing answer fails.
        if (!status.isValid()) {
            done(Result<Reply>::failure(reply->errorString()));
            return;
        }
        done(Reply{reply->readAll(), status.toInt()});
    });
}

} // namespace orlo::OllamaHttp
