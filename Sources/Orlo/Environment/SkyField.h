#pragma once

#include "OrloCore/Models/Space.h"
#include "Orlo/Environment/LiveFacts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// One live agent panel in the sky view.
struct SkySessionRow {
    QString panelId;
    QString projectId;
    QString label;
    int forkCount = 0;
    QString agentSymbol;
    bool needsAttention = false;
    bool operator==(const SkySessionRow&) const = default;
};

// One project of a space, with its live agent panels (maybe none).
struct SkyProjectCard {
    QString projectId;
    QString name;
    QList<SkySessionRow> rows;
    bool operator==(const SkyProjectCard&) const = default;
};

// One space: a column of the sky view.
struct SkySpaceBlock {
    QString spaceId;
    QString name;
    QString icon;
    std::optional<QString> accentId;
    // The account the space's agents sign in with; none for the home one.
    std::optional<QString> identityLabel;
    bool isActive = false;
    QList<SkyProjectCard> cards;
    bool operator==(const SkySpaceBlock&) const = default;

    // Nothing runs in it (also true without projects).
    bool isQuiet() const;
};

// Where a panel's row sits.
struct SkyLocation {
    QString spaceId;
    QString projectId;
    bool operator==(const SkyLocation&) const = default;
};

namespace SkyField {

// One block per space, in the given order; each space's projects in order,
// each with its live rows from the facts.
QList<SkySpaceBlock> build(const QList<Space>& spaces, const Facts& facts);
// The panel ids of every row, block by block, card by card: the order the
// highlight steps through.
QStringList order(const QList<SkySpaceBlock>& blocks);
// The block and card of the first row with that panel id.
std::optional<SkyLocation> locate(const QString& panelId, const QList<SkySpaceBlock>& blocks);

} // namespace SkyField

namespace SkySelection {

// From a panel in the order, `by` steps on, wrapping both ways; from none or
// a panel not in the order, the first for a step of 0 or more, the last for
// a step back. None when the order is empty.
std::optional<QString> step(const std::optional<QString>& from, const QStringList& order, int by);

} // namespace SkySelection

} // namespace orlo
