#pragma once

#include "OrloCore/Feedback/DeviceFlowSession.h"
#include "OrloCore/Feedback/FeedbackBackend.h"
#include "OrloCore/Foundation/Result.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace orlo {

// The tracker's device sign-in endpoints: asks for a device and user code, then
// for the token while the user approves. Holds no state between calls. Codes
// and tokens are never logged.
class DeviceFlowPoller {
public:
    // The code grant as the tracker issued it.
    struct Start {
        QString deviceCode;
        QString userCode;
        QString verificationURI;
        int expiresIn = 900; // seconds
        int interval = 5;    // seconds
        bool operator==(const Start&) const = default;
    };

    DeviceFlowPoller(QString clientID, QUrl webOrigin, QPointer<QNetworkAccessManager> client);

    // POSTs {"client_id"} to /login/device/code; fails when no JSON object with
    // the three codes comes back.
    FeedbackCancel start(std::function<void(Result<Start>)> done) const;
    // POSTs the device code to /login/oauth/access_token and reads the answer:
    // a token first, then the known error codes; anything else is pending.
    FeedbackCancel poll(const QString& deviceCode, std::function<void(Result<DeviceFlowPollResponse>)> done) const;

    // How the replies read (exposed for the table tests).
    static Result<Start> readStart(const QByteArray& body);
    static Result<DeviceFlowPollResponse> readPoll(const QByteArray& body);

private:
    FeedbackCancel post(const QString& path, const QJsonObject& fields, std::function<void(Result<QByteArray>)> done) const;

    QString m_clientID;
    QUrl m_webOrigin;
    QPointer<QNetworkAccessManager> m_client;
};

} // namespace orlo
