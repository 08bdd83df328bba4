#pragma once

#include <QString>

#include <optional>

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

    // Ports the system hands out to outgoing connections, first and last.
    struct PortRange {
        int first = 0;
        int last = 0;
        bool operator==(const PortRange&) const = default;
    };
    // A port of the dynamic range, 49152 to 65535, drawn uniformly among
    // those the system does not hand out to outgoing connections: the grant
    // is made when the agent's panel starts and listened on only when the
    // user arms a panel, and by then any connection could hold a port of the
    // system's range. The whole dynamic range when the system's covers it.
    static quint16 randomEphemeralPort();
    static quint16 randomEphemeralPort(std::optional<PortRange> outgoing);
    // The system's range for outgoing connections; none when it cannot be read.
    static std::optional<PortRange> outgoingPorts();

    bool operator==(const BrowserDriveGrant&) const = default;
};

} // namespace orlo
