#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace orlo::test {

// A loopback stand-in of the issue tracker and the usage-count service: the
// device sign-in endpoints, issue creation, comments, search, and the usage
// service's "record_event" call. Records every request. Plain HTTP on
// 127.0.0.1; runs on the thread that made it.
class IssueTrackerStandIn : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query; // as sent
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool silent = false; // never answers
    };

    // The device code grant handed out.
    QString deviceCode = QStringLiteral("device-code-1");
    QString userCode = QStringLiteral("WDJB-MJHT");
    QString verificationUri; // default: this server's /login/device
    int expiresIn = 900;
    int interval = 0; // seconds; tests run the clock fast anyway
    // What the token endpoint answers, one entry per poll ("authorization_pending",
    // "slow_down", "access_denied", "expired_token", or "token:<value>"); the
    // last entry repeats.
    QStringList pollAnswers{QStringLiteral("token:gho_standin_token_0001")};
    // Search results (issue objects as JSON) for /search/issues.
    QList<QByteArray> searchItems;
    // The usage call's answer status (204 by default).
    int usageStatus = 204;
    bool usageSilent = false;
    // Answers that take precedence, by method and path ("POST /repos/o/r/issues").
    QHash<QByteArray, Answer> overrides;
    // Decides an answer before everything else when set.
    std::function<std::optional<Answer>(const Request&)> respond;

    QList<Request> requests;
    int issuesCreated = 0;

    IssueTrackerStandIn();
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QList<Request> requestsTo(const QByteArray& path) const;
    int polls() const { return int(requestsTo("/login/oauth/access_token").size()); }

private:
    Answer answer(const Request& request);

    QTcpServer m_server;
    int m_pollIndex = 0;
};

} // namespace orlo::test
