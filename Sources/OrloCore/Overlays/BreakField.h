#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Overlays/BreakState.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The break's rules over its cards. Pure; no state.
namespace BreakField {

// The rows announced that are not cards yet, in their order, on top of the
// current cards (which keep their place and content).
QList<InboxRow> cards(const QList<InboxRow>& adding, const QList<InboxRow>& current);
// The cards without the one of that row id.
QList<InboxRow> cardsDismissing(const QString& id, const QList<InboxRow>& cards);
// The session of the first card that has one: where Return jumps.
std::optional<QString> jumpTarget(const QList<InboxRow>& cards);
// "project · branch", or the project alone without a branch.
QString cardTitle(const InboxRow& row);
BreakAccent accent(InboxRow::Kind kind);
// The most pressing accent among the cards; none without cards.
std::optional<BreakAccent> edgeAccent(const QList<InboxRow>& cards);

} // namespace BreakField

} // namespace orlo
