/*
 * Reduces the overlay's facts to one chip state, and that state to a colour and a trace text. The
 * function of tries its sources in a fixed order: live inbox rows, then pending activity or the
 * done flash, then working agents, then hosted ones. The first that applies decides, so moving a
 * check changes what the user sees.
 */
#include "NotchChipState.h"

namespace orlo {

namespace {

// Urgency among pending states, lower first; none for the others.
std::optional<int> pendingRank(const NotchActivityItem::State& state)
{
    using S = NotchActivityItem::State;
    if (state.is<S::AwaitingApproval>())
        return 0;
    if (state.is<S::Asking>())
        return 1;
    if (state.is<S::Errored>())
        return 2;
    if (state.is<S::Stalled>())
        return 3;
    return std::nullopt;
}

} // namespace

NotchChipState::Tint NotchChipState::tint() const
{
    // Only pending carries its own colour; rows derive theirs from the kind, and the other cases
    // are fixed.
    switch (which) {
    case Case::idle:
    case Case::hidden:
        return Tint::idle;
    case Case::working:
        return Tint::working;
    case Case::pending:
        return pendingTint;
    case Case::done:
        return Tint::done;
    case Case::rows:
        switch (kind) {
        case InboxRow::Kind::blocked:
            return Tint::needsYou;
        case InboxRow::Kind::errored:
        case InboxRow::Kind::checksFailed:
            return Tint::broken;
        case InboxRow::Kind::awaitingReview:
            return Tint::awaitingReview;
        }
    }
    return Tint::idle;
}

QString NotchChipState::tintName(Tint tint)
{
    switch (tint) {
    case Tint::idle:
        return QStringLiteral("idle");
    case Tint::working:
        return QStringLiteral("working");
    case Tint::needsYou:
        return QStringLiteral("needsYou");
    case Tint::broken:
        return QStringLiteral("broken");
    case Tint::awaitingReview:
        return QStringLiteral("awaitingReview");
    case Tint::askingQuestion:
        return QStringLiteral("askingQuestion");
    case Tint::done:
        return QStringLiteral("done");
    case Tint::stalled:
        return QStringLiteral("stalled");
    }
    return {};
}

QString NotchChipState::describe() const
{
    const QString n = QString::number(count);
    switch (which) {
    case Case::idle:
        return QStringLiteral("idle(%1)").arg(n);
    case Case::working:
        return QStringLiteral("working(%1)").arg(n);
    case Case::pending:
        return QStringLiteral("pending(%1,%2)").arg(n, tintName(pendingTint));
    case Case::done:
        return QStringLiteral("done(%1)").arg(n);
    case Case::rows:
        return QStringLiteral("rows(%1,%2)").arg(n, InboxRow::kindName(kind));
    case Case::hidden:
        break;
    }
    return QStringLiteral("hidden");
}

std::optional<NotchChipState::Tint> NotchChipState::pendingTintAmong(const QList<NotchActivityItem::State>& states)
{
    std::optional<int> best;
    for (const NotchActivityItem::State& state : states) {
        const std::optional<int> rank = pendingRank(state);
        // Keeps the lowest rank seen; states without a rank are passed over.
        if (rank && (!best || *rank < *best))
            best = rank;
    }
    if (!best)
        return std::nullopt;
    // Indexed by the numbers pendingRank returns, so both must change together. Asking and stalled
    // states rank 1 and 3; the lower, 1, picks askingQuestion.
    static const Tint tints[] = {Tint::needsYou, Tint::askingQuestion, Tint::broken, Tint::stalled};
    return tints[*best];
}

std::optional<NotchChipState::Tint> NotchChipState::pendingTintOf(const QList<NotchActivityItem>& items)
{
    QList<NotchActivityItem::State> states;
    states.reserve(items.size());
    for (const NotchActivityItem& item : items)
        states.append(item.state());
    return pendingTintAmong(states);
}

NotchChipState NotchChipState::of(const Facts& facts)
{
    // The attention setup shows the chip even while attention is switched off.
    if (!facts.attentionEnabled && !facts.showingAttentionSetup)
        return hidden();
    const QList<InboxRow> live = InboxRow::live(facts.rows);
    // Must guard the block below: all_of is true for an empty list, and first needs an element.
    if (!live.isEmpty()) {
        const bool allQuestions =
            std::all_of(live.cbegin(), live.cend(), [](const InboxRow& row) { return row.isQuestion; });
        // One row that isn't a question is enough to leave the question colour. The first row's
        // kind then stands for all of them, so the order of facts.rows matters: an errored row
        // followed by a question gives rows(2,errored).
        return allQuestions ? pending(int(live.size()), Tint::askingQuestion)
                            : rows(int(live.size()), live.first().kind);
    }
    std::optional<Tint> tint = pendingTintOf(facts.activity);
    // The flash only fills in when nothing is pending, so it can't cover an approval or an error.
    if (!tint && facts.doneFlash)
        tint = Tint::done;
    // The count is the working agents if there are some, else the hosted ones: none working, three
    // hosted and one stalled gives pending(3,stalled). With no hosted panel the tint is dropped.
    if (tint && facts.hosted >= 1)
        return pending(facts.working >= 1 ? facts.working : facts.hosted, *tint);
    if (facts.working >= 1)
        return working(facts.working);
    // Reached only when nobody works, so the longer done period never hides a working agent.
    if (facts.hosted >= 1)
        return facts.doneState ? done(facts.hosted) : idle(facts.hosted);
    return hidden();
}

} // namespace orlo
