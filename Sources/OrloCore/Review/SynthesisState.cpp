/*
 * Works out what the agent review page shows of the synthesis pass and lists what can be done with
 * its result.
 */
#include "OrloCore/Review/SynthesisState.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

SynthesisState SynthesisState::resolve(const std::optional<FindingStream>& stream, const RunState& run,
                                       qsizetype undecided)
{
    // Tested before the run, so even a Ready run is hidden while the reviewer still writes or when
    // there are no findings.
    if (!stream || stream->findings.isEmpty() || stream->completion == FindingStream::Completion::running)
        return {Absent{}};
    if (const auto* ready = std::get_if<RunState::Ready>(&run.value))
        return {*ready};
    if (const auto* failed = std::get_if<RunState::Failed>(&run.value)) {
        const QString reason = text::trimmedWhitespaceAndNewlines(failed->reason);
        return {Failed{reason.isEmpty() ? QStringLiteral("The reviewer produced nothing readable.") : reason}};
    }
    if (std::holds_alternative<RunState::NotRun>(run.value))
        return {Idle{undecided}};
    return {Running{}};
}

const QList<SynthesisActions::Action>& SynthesisActions::allCases()
{
    // Kept by hand: a new Action is offered only once it is added here.
    static const QList<Action> all{Action::copy, Action::addAsNext, Action::run};
    return all;
}

} // namespace orlo
