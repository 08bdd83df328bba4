/*
 * Chooses the range of changes a review shows and words its label. choose() first gets the whole
 * range from wholeRange(); given a watermark, it moves the base there and wraps the provenance in
 * an Increment. labelOf() and root() follow that wrapping back to the reason beneath it.
 */
#include "OrloCore/Review/ReviewBatch.h"

namespace orlo {

namespace {

QString labelOf(const ReviewBatch::Provenance& provenance)
{
    using P = ReviewBatch::Provenance;
    if (const auto* pr = std::get_if<P::PullRequest>(&provenance.value))
        return u'#' + QString::number(pr->number) + u' ' + pr->title;
    if (const auto* branch = std::get_if<P::Branch>(&provenance.value))
        return branch->name;
    if (const auto* mainline = std::get_if<P::Mainline>(&provenance.value))
        return mainline->revision;
    // The three other alternatives have returned by now, so std::get cannot throw. The inner label
    // comes first, as in "#12 Title · since you last looked".
    const auto& increment = std::get<P::Increment>(provenance.value);
    const QString inner = increment.of ? labelOf(*increment.of) : QString();
    return inner + QStringLiteral(" \u00b7 since you last looked");
}

} // namespace

const ReviewBatch::Provenance& ReviewBatch::Provenance::root() const
{
    const Provenance* p = this;
    while (const auto* increment = std::get_if<Increment>(&p->value)) {
        if (!increment->of)
            break;
        p = increment->of.get();
    }
    return *p;
}

QString ReviewBatch::label() const
{
    return labelOf(provenance);
}

namespace ReviewBatchResolver {

Range wholeRange(const QString& branch, const std::optional<QString>& mainBranch, const std::optional<QString>& tip,
                 const std::optional<PRStatus>& pullRequest)
{
    using P = ReviewBatch::Provenance;
    // The pull request's own head replaces the tip passed in, even when that was none for a
    // worktree.
    if (pullRequest && pullRequest->state == u"OPEN" && !pullRequest->baseRefName.isEmpty()
        && !pullRequest->headRefName.isEmpty())
        return {pullRequest->baseRefName, pullRequest->headRefName,
                P{P::PullRequest{pullRequest->number, pullRequest->title}}};
    // A tip equal to the main branch would be compared with itself and show nothing, so it falls
    // through to its newest commit.
    if (mainBranch && (!tip || *tip != *mainBranch))
        return {*mainBranch, tip, P{P::Branch{branch}}};
    const QString revision = tip.value_or(QStringLiteral("HEAD"));
    // In git "~" names the first parent: tip "main" gives "main~" to "main". Without a tip the
    // base is "HEAD~" and the tip stays none.
    return {revision + u'~', tip, P{P::Mainline{revision}}};
}

Choice choose(const ReviewTarget& target, const std::optional<QString>& mainBranch,
              const std::optional<PRStatus>& pullRequest, const std::optional<QString>& watermark, bool wholeBatch)
{
    const QString readPath = target.worktreePath.value_or(target.repoPath);
    const std::optional<QString> tip = target.worktreePath ? std::nullopt : std::optional(target.branch);
    const Range range = wholeRange(target.branch, mainBranch, tip, pullRequest);
    const ReviewBatch whole{readPath, target.repoPath, range.base, range.tip, range.provenance};
    if (wholeBatch || !watermark || watermark->isEmpty())
        return {whole, std::nullopt};
    // Only the base moves; the tip is that of the whole range, which is returned beside it.
    const ReviewBatch increment{readPath, target.repoPath, *watermark, range.tip,
                                ReviewBatch::Provenance::increment(range.provenance, *watermark)};
    return {increment, whole};
}

} // namespace ReviewBatchResolver

} // namespace orlo
