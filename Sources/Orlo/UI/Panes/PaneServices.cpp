/*
 * Wraps members of PaneServices in the callbacks that pages take. Each returned lambda holds its
 * own copy of the services and arguments, so it can outlive the caller's, and tests for an empty
 * member when it runs.
 */
#include "Orlo/UI/Panes/PaneServices.h"

#include "OrloCore/Models/ThreadAuthor.h"

namespace orlo::PaneActions {

std::function<Status(const QString&)> addAsNext(const PaneServices& services, const ReviewTarget& target,
                                                const std::optional<QString>& workstreamId)
{
    return [services, target, workstreamId](const QString& text) {
        const ThreadNextRecord record{target.repoPath, target.branch, std::nullopt, text, QString::fromUtf16(ThreadAuthor::review),
                                      std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, workstreamId};
        // Without recordNext the caller gets a failure with a message, and the reload below still
        // runs. The status is held here so that it can be returned after that reload.
        const Status recorded =
            services.recordNext ? services.recordNext(record) : Status::failure(QStringLiteral("Next items are not available."));
        if (services.reloadIntents)
            services.reloadIntents();
        return recorded;
    };
}

std::function<void(const QString&)> dispatch(const PaneServices& services, const ReviewTarget& target, AgentID agent)
{
    return [services, target, agent](const QString& text) {
        if (services.dispatchSynthesis)
            services.dispatchSynthesis(target, text, agent);
    };
}

std::function<bool(const MemoryCard&)> saveSummary(const PaneServices& services)
{
    return [services](const MemoryCard& card) { return services.captureCard && services.captureCard(card); };
}

} // namespace orlo::PaneActions
