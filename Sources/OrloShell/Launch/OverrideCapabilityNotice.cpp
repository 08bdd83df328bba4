/*
 * Words what the user reads about a panel started through an override, taking the verdict from
 * OverrideComposition::plan, the same test that PanelLaunchSpec::make applies when it builds the
 * command.
 */
#include "OrloShell/Launch/OverrideCapabilityNotice.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/OverrideComposition.h"

namespace orlo::OverrideCapabilityNotice {

std::optional<QString> text(const std::optional<QString>& launchOverride, const AgentDescriptor& agent)
{
    // An override that trims to nothing gets no notice, because PanelLaunchSpec::make ignores such
    // an override too.
    if (!launchOverride || text::trimmedWhitespaceAndNewlines(*launchOverride).isEmpty())
        return std::nullopt;
    if (OverrideComposition::plan(*launchOverride, agent).asComposed())
        return std::nullopt;
    return OverrideComposition::opaqueReason(agent)
        + QStringLiteral(" This panel has no session binding, so no model or context figure, no history, no handoff "
                         "and no Orlo tools.")
        + QStringLiteral(" Naming `") + agent.binaryName + QStringLiteral("` in the command fixes it.");
}

QString tooltip(const std::optional<QString>& launchOverride, const AgentDescriptor& agent)
{
    if (!launchOverride)
        return {};
    // The override is quoted as given, untrimmed, although the check behind the notice works on
    // the trimmed text.
    const QString head = QStringLiteral("Launched via a Space override: ") + *launchOverride + QStringLiteral("\n\n");
    if (const auto notice = text(launchOverride, agent))
        return head + *notice;
    return head
        + QStringLiteral("Orlo passes its own arguments through it, so this panel keeps its session, its history and its tools.");
}

} // namespace orlo::OverrideCapabilityNotice
