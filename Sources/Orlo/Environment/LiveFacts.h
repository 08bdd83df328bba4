#pragma once

#include "OrloCore/Attention/NotchChipState.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// One live agent panel as the home screen and the sky view list it.
struct LiveRow {
    QString panelId;
    QString label;
    int forkCount = 0;
    std::optional<QString> activity;
    std::optional<QString> model;
    std::optional<int> contextRemaining;
    std::optional<double> elapsed;
    NotchChipState::Tint tint = NotchChipState::Tint::working;
    bool operator==(const LiveRow&) const = default;
};

namespace SkyField {

// What the sky view shows across every space: the live agent panels of each
// project, which of them wait for the user, each one's agent symbol, the
// account of each space that is not the home one, and the active space.
struct Facts {
    QMap<QString, QList<LiveRow>> live;
    QSet<QString> attentionPanelIds;
    QHash<QString, QString> agentSymbols;
    QMap<QString, QString> identityLabels;
    std::optional<QString> activeSpaceId;
    bool operator==(const Facts&) const = default;
};

} // namespace SkyField

} // namespace orlo
