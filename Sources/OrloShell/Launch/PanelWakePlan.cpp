/*
 * Chooses how a stopped panel starts again and turns that choice into agent arguments. make tries
 * its rules in order and calls the callbacks only when a rule needs them; args then maps the
 * chosen alternative to AgentArgv. Both should be given the same agent, since the choice depends
 * on how its sessions are bound.
 */
#include "PanelWakePlan.h"

#include "OrloShell/Launch/OverrideComposition.h"

namespace orlo {

PanelWakePlan PanelWakePlan::make(const Panel& panel, const AgentDescriptor& agent,
                                  const std::function<bool(const QString&)>& sessionExists,
                                  const std::function<std::optional<QString>()>& discoverSessionId,
                                  const std::function<QString()>& newSessionId)
{
    if (panel.kind != PanelKind::agent)
        return shellOnly();
    // A stored id whose session no longer exists is not reused; the rules below pick a
    // replacement.
    if (panel.sessionId && sessionExists(*panel.sessionId))
        return resume(*panel.sessionId);
    // This return comes before discovery, so discoverSessionId is never called for an agent whose
    // ids the application chooses.
    if (agent.sessionBinding.asOrloChosen())
        return startFresh(newSessionId());
    // Discovery alone is not enough: the id found must also pass sessionExists, or the panel would
    // try to resume nothing.
    if (const auto discovered = discoverSessionId(); discovered && sessionExists(*discovered))
        return resume(*discovered);
    return startFreshUnbound();
}

LaunchResult<std::optional<QStringList>> PanelWakePlan::args(const AgentDescriptor& agent, const std::optional<QString>& prompt,
                                                             const AgentArgv::Grants& grants,
                                                             const std::optional<QString>& workstreamText,
                                                             const std::optional<QString>& browserOutputDir) const
{
    using Out = LaunchResult<std::optional<QStringList>>;
    // Lifts a plain argument list into the optional result type and hands any error on unchanged.
    auto wrap = [](const LaunchResult<QStringList>& result) -> Out {
        if (!result)
            return result.error();
        return std::optional<QStringList>(result.value());
    };
    if (const auto* plan = std::get_if<Resume>(&value))
        return wrap(AgentArgv::resume(agent, plan->sessionId, prompt, grants, workstreamText, browserOutputDir));
    if (const auto* plan = std::get_if<StartFresh>(&value))
        return wrap(AgentArgv::start(agent, plan->sessionId, prompt, grants, workstreamText, browserOutputDir, std::nullopt));
    if (std::holds_alternative<StartFreshUnbound>(value)) {
        // make never pairs this plan with such an agent, but a plan can be built directly or used
        // with another agent, and then the missing id is an error.
        if (agent.sessionBinding.asOrloChosen())
            return PanelLaunchError::invalidSessionId(QString());
        return wrap(AgentArgv::start(agent, std::nullopt, prompt, grants, workstreamText, browserOutputDir, std::nullopt));
    }
    // This is a success that holds no list, which is how a caller tells a shell from a failure.
    return std::optional<QStringList>();
}

QStringList PanelWakePlan::tokens(const QString& text) { return OverrideComposition::tokens(text); }

bool PanelWakePlan::overrideWrapsAgentBinary(const QString& launchOverride, const AgentDescriptor& agent)
{
    // Only a whole word counts: for a binary named agent, "nice agent" matches and
    // "/usr/bin/agent" does not.
    return tokens(launchOverride).contains(agent.binaryName);
}

} // namespace orlo
