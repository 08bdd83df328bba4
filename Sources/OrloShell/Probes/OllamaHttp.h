#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace orlo::OllamaHttp {

// A reply from the server: body and HTTP status.
struct Reply {
    QByteArray body;
    int status = 0;
};

// Every request to the server gives up after this long without progress.
inline constexpr int timeoutMilliseconds = 2000;

// "http://" + host + path, when that forms a valid address with a host.
std::optional<QUrl> endpoint(const QString& host, const QString& path);

// An HTTP client for the loopback server: no proxy, no stored cookies, no cache.
QNetworkAccessManager* makeClient(QObject* owner);

// Sends one request; done gets the body and status of any HTTP answer, or a
// failure when no answer came (refused, timed out, client gone).
void send(const QPointer<QNetworkAccessManager>& client, const QByteArray& method, const QUrl& url,
          const QByteArray& body, std::function<void(Result<Reply>)> done);

} // namespace orlo::OllamaHttp
