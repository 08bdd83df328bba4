/*
 * Asks an agent for a synthesis of the findings and notes and maps the answer to ready or failed.
 * The hand-off path is cleared, passed to the service as the receipt path, and then handed with
 * the outcome to receipt(), which yields the answer text. Text that is more than whitespace is
 * stored and returned; otherwise the outcome is searched for a reason.
 */
#include "OrloShell/Review/SynthesisRunner.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Review/SynthesisPrompt.h"
#include "OrloCore/State/CompanionRuns.h"

#include <QFile>
#include <QFileInfo>

namespace orlo {

SynthesisState::RunState SynthesisRunner::run(const QString& branch, const QString& base,
                                              const QList<ReviewFinding>& findings, const QList<FindingNote>& notes,
                                              AgentID agentId, const std::optional<QString>& configDir,
                                              const std::optional<QString>& model, const QString& worktreePath,
                                              const Destination& destination) const
{
    using R = SynthesisState::RunState;
    // A leftover answer at this path could otherwise be picked up as this pass's receipt. The
    // durable file is not touched here, so an earlier synthesis stays until a new answer replaces
    // it.
    QFile::remove(destination.handoff);

    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::synthesis;
    request.choice = {agentId, configDir};
    request.prompt = SynthesisPrompt::text(branch, base, findings, notes);
    request.currentDirectory = worktreePath;
    request.model = model;
    request.companionSessionId = CompanionRuns::shared().claim();
    request.receiptPath = destination.handoff;
    const UtilityAgentService::Outcome outcome = service.run(request);

    const std::optional<QString> answer = UtilityAgentService::receipt(outcome, agentId, destination.handoff);
    // Trimming is only for the test: "\n " counts as no answer, while " Do x\n" is stored and
    // returned with its whitespace.
    if (answer && !text::trimmedWhitespaceAndNewlines(*answer).isEmpty()) {
        (void)files::ensurePrivateDirectory(QFileInfo(destination.durable).absolutePath());
        (void)files::writeAtomically(destination.durable, answer->toUtf8(), 0600);
        QFile::remove(destination.handoff);
        return R::ready(*answer);
    }
    if (const auto* failure = std::get_if<UtilityAgentService::Failure>(&outcome)) {
        if (const auto* launch = std::get_if<UtilityAgentService::LaunchFailed>(failure))
            return R::failed(launch->reason);
        return R::failed(QString());
    }
    return R::failed(std::get<HeadlessAgent::Result>(outcome).firstMeaningfulLine().value_or(QString()));
}

} // namespace orlo
