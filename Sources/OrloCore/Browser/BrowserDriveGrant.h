#pragma once

#include <QString>

namespace orlo {

// An agent panel's access to the browser-driving channel: the loopback port
// its DevTools channel listens on and the token that must be the request path.
struct BrowserDriveGrant {
    QString agentPanelId;
    quint16 port = 0;
    QString token;

    // "ws://127.0.0.1:<port>/<token>": the endpoint as a whole browser.
    QString url() const { return QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QLatin1Char('/') + token; }
    // The same followed by "/page": the endpoint as the one page.
    QString pageURL() const { return url() + QStringLiteral("/page"); }

    // A port of the dynamic range, 49152 to 65535, drawn uniformly.
    static quint16 randomEphemeralPort();

    bool operator==(const BrowserDriveGrant&) const = default;
};

} // namespace orlo
