#pragma once

#include <QString>

namespace orlo {

// An agent panel's access to the panel-tools server: the server's port and a
// token the server accepts for that one panel.
struct PanelGrant {
    QString agentPanelId;
    quint16 port = 0;
    QString token;

    static PanelGrant mint(const QString& agentPanelId, quint16 port, const QString& token)
    {
        return {agentPanelId, port, token};
    }
    // "http://127.0.0.1:<port>/<token>": the address the agent posts to.
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QLatin1Char('/') + token; }

    bool operator==(const PanelGrant&) const = default;
};

} // namespace orlo
