/*
 * Works out what the break shows from lists of inbox rows: which cards stay, where a jump leads,
 * how a card is titled and which accent applies. Results are returned as new values and the lists
 * passed in stay unchanged, so the caller has to store what it gets back.
 */
#include "OrloCore/Overlays/BreakField.h"

#include <QSet>

#include <algorithm>

namespace orlo::BreakField {

QList<InboxRow> cards(const QList<InboxRow>& adding, const QList<InboxRow>& current)
{
    QSet<QString> shown;
    for (const InboxRow& card : current)
        shown.insert(card.id());
    QList<InboxRow> result;
    for (const InboxRow& row : adding) {
        if (!shown.contains(row.id()))
            result.append(row);
    }
    // Adding c and a to the cards a and b gives c, a, b: the repeated a is dropped and the card
    // already shown stays.
    result.append(current);
    return result;
}

QList<InboxRow> cardsDismissing(const QString& id, const QList<InboxRow>& cards)
{
    QList<InboxRow> result;
    for (const InboxRow& card : cards) {
        if (card.id() != id)
            result.append(card);
    }
    return result;
}

std::optional<QString> jumpTarget(const QList<InboxRow>& cards)
{
    for (const InboxRow& card : cards) {
        if (card.sessionId)
            return card.sessionId;
    }
    return std::nullopt;
}

QString cardTitle(const InboxRow& row)
{
    if (row.branch && !row.branch->isEmpty())
        return row.projectName + QStringLiteral(" \u00B7 ") + *row.branch;
    return row.projectName;
}

BreakAccent accent(InboxRow::Kind kind)
{
    // Without a default label, the compiler can warn when a new kind is not handled here.
    switch (kind) {
    case InboxRow::Kind::blocked:
        return BreakAccent::urgent;
    case InboxRow::Kind::errored:
    case InboxRow::Kind::checksFailed:
        return BreakAccent::failure;
    case InboxRow::Kind::awaitingReview:
        break;
    }
    return BreakAccent::neutral;
}

std::optional<BreakAccent> edgeAccent(const QList<InboxRow>& cards)
{
    if (cards.isEmpty())
        return std::nullopt;
    BreakAccent most = BreakAccent::neutral;
    // The enum is declared most pressing first, so the smallest value wins: neutral and failure
    // give failure. Reordering its values would change this result.
    for (const InboxRow& card : cards)
        most = std::min(most, accent(card.kind));
    return most;
}

} // namespace orlo::BreakField
