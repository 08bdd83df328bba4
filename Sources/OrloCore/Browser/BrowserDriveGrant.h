#pragma once

#include <QString>

namespace orlo {

// An agent panel's access to the browser-driving channel: the loopback port
// its DevTools channel listens on and the token that must be the request path.
struct BrowserDriveGrant {
    QString agentPanelId;
    quint16 port = 0;
    QString token;

    // "ws://127.0.0.1:<port>/<token>".
    QString url() const { return QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QLatin1Char('/') + token; }

    bool operator==(const BrowserDriveGrant&) const = default;
};

} // namespace orlo
