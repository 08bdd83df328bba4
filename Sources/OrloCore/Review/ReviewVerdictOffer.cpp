/*
 * Decides whether a verdict can be offered on the loaded batch; the first obstacle met, in the
 * order tested, settles the answer and its explanation.
 */
#include "OrloCore/Review/ReviewVerdictOffer.h"

namespace orlo {

ReviewVerdictOffer ReviewVerdictOffer::make(const std::optional<ReviewBatch>& batch, bool hasOpenNext)
{
    if (!batch)
        return {false, std::nullopt};
    using P = ReviewBatch::Provenance;
    // root() looks through an increment, so showing only a pull request's recent changes gives the
    // same answer.
    if (const auto* pr = std::get_if<P::PullRequest>(&batch->provenance.root().value))
        return {false, QStringLiteral("GitHub owns #") + QString::number(pr->number)
                           + QStringLiteral("'s decision \u2014 merging it is the verdict.")};
    if (hasOpenNext)
        return {false, QStringLiteral("Not accepted \u2014 there's still something on this thread's worklist.")};
    return {true, std::nullopt};
}

} // namespace orlo
