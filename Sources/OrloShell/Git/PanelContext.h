#pragma once

#include "OrloShell/Git/PanelLocation.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// One panel's resolved situation, as the panel-context ledger keeps it.
struct PanelContext {
    QString panelId;
    std::optional<QString> sessionId;
    PanelLocationEvidence evidence = PanelLocationEvidence::launchCwd;
    std::optional<QString> logicalCwd; // the directory the decision used
    PanelLocation location;
    qint64 generation = 0; // raised by the ledger for every stored change
    QDateTime observedAt;

    // Equal apart from generation and observedAt: the ledger stores a new
    // context only when this is false.
    bool describesSameSituation(const PanelContext& other) const
    {
        return panelId == other.panelId && sessionId == other.sessionId && evidence == other.evidence
            && logicalCwd == other.logicalCwd && location == other.location;
    }

    bool operator==(const PanelContext&) const = default;
};

} // namespace orlo
