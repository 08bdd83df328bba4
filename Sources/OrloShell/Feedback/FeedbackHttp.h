#pragma once

#include "OrloCore/Feedback/FeedbackBackend.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace orlo::FeedbackHttp {

// What came back: an HTTP status and body, or nothing (no connection, a
// time-out, a body past the limit).
struct Reply {
    bool answered = false;
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QString error; // why nothing came back; never holds request data

    QByteArray header(const QByteArray& name) const;
};

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    int timeoutMilliseconds = 60000;
    // Replies longer than this end the request as unanswered.
    qint64 maxReplyBytes = 4 * 1024 * 1024;
};

// Sends one request without retrying, caching or cookies; done runs on the
// client's thread unless the returned cancel ran first.
FeedbackCancel send(const QPointer<QNetworkAccessManager>& client, const Request& request, std::function<void(Reply)> done);

} // namespace orlo::FeedbackHttp
