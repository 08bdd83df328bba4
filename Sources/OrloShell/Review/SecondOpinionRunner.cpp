/*
 * Runs a reviewing agent and turns what it left in the hand-off file into a run state. Old files
 * are removed first, then the hand-off folder is created and resolved, and the agent is started
 * with that path in its prompt. Afterwards the file is judged before the outcome: a stream that
 * parses decides the result even if the service reported a failure. The outcome only supplies the
 * reason when no stream could be read.
 */
#include "OrloShell/Review/SecondOpinionRunner.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Review/FindingStream.h"
#include "OrloCore/Review/FindingsWatcher.h"
#include "OrloCore/State/CompanionRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orlo {

SecondOpinionState::RunState SecondOpinionRunner::run(AgentID agentId, const QString& worktreePath,
                                                      const std::optional<QString>& configDir,
                                                      const Destination& destination, const QString& branch,
                                                      const QString& base, const QString& runId,
                                                      const std::optional<QString>& model) const
{
    using R = SecondOpinionState::RunState;
    // Both files go before the agent starts, so findings of an earlier run cannot be taken for
    // this one's, and a run that yields no stream leaves no older durable file behind.
    QFile::remove(destination.handoff);
    QFile::remove(destination.durable);

    const QFileInfo handoff(destination.handoff);
    const QString folder = handoff.absolutePath();
    (void)files::ensurePrivateDirectory(folder);
    // canonicalFilePath() is empty for a folder that does not exist, so the folder has to be
    // created first; the unresolved path is the fallback. Prompt, writable directory and the later
    // read all use the same resolved folder, so they agree even when a link is part of the path.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString findingsPath = QDir(real.isEmpty() ? folder : real).filePath(handoff.fileName());

    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::review;
    request.choice = {agentId, configDir};
    request.prompt = SecondOpinionPrompt::text(branch, base, findingsPath, runId);
    request.currentDirectory = worktreePath;
    request.model = model;
    request.companionSessionId = CompanionRuns::shared().claim();
    request.writableDirectory = real.isEmpty() ? folder : real;
    const UtilityAgentService::Outcome outcome = service.run(request);

    // Only a regular file is read: a link planted in the agent's place is
    // never followed, and a FIFO or device is never waited on.
    if (const Result<QByteArray> bytes = files::readRegularFile(findingsPath, FindingsWatcher::maxFileBytes)) {
        if (std::optional<FindingStream> stream = FindingStream::parse(QString::fromUtf8(*bytes))) {
            // The agent has exited: a stream without its done record is over.
            const FindingStream marked = stream->marking(true);
            (void)files::ensurePrivateDirectory(QFileInfo(destination.durable).absolutePath());
            (void)files::writeAtomically(destination.durable, *bytes, 0600);
            QFile::remove(findingsPath);
            // The marked copy only serves the state, while the durable file gets the raw bytes.
            // Three findings without a done record give abandoned(3); with one, finished(3).
            const qsizetype count = marked.findings.size();
            return marked.completion == FindingStream::Completion::abandoned ? R::abandoned(count) : R::finished(count);
        }
    }
    if (const auto* failure = std::get_if<UtilityAgentService::Failure>(&outcome)) {
        if (const auto* launch = std::get_if<UtilityAgentService::LaunchFailed>(failure))
            return R::unreadable(launch->reason);
        return R::unreadable();
    }
    // std::get throws on the wrong alternative, so this relies on the failure branch above having
    // returned.
    return R::unreadable(std::get<HeadlessAgent::Result>(outcome).firstMeaningfulLine());
}

} // namespace orlo
