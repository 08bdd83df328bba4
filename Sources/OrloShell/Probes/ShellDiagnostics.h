#pragma once

#include "OrloShell/Probes/DiagnosticContributor.h"

namespace orlo {

// The shell's section of the diagnostic report: a few counts, no personal data.
class ShellDiagnostics : public DiagnosticContributor {
public:
    ShellDiagnostics(int panelCount, int resumableCount, int worktreeCount, int identityCount,
                     QMap<QString, QString> agentVersions = {});

    QString section() const override { return QStringLiteral("Shell"); }
    // "panels", "panels.resumable", "worktrees", "identities" and
    // "agent.<name>" per agent version. Never fails.
    Result<QMap<QString, QString>> redactedFacts() const override;

    int panelCount = 0;
    int resumableCount = 0;
    int worktreeCount = 0;
    int identityCount = 0;
    QMap<QString, QString> agentVersions; // agent name to version text

    bool operator==(const ShellDiagnostics& other) const
    {
        return panelCount == other.panelCount && resumableCount == other.resumableCount
            && worktreeCount == other.worktreeCount && identityCount == other.identityCount
            && agentVersions == other.agentVersions;
    }
};

} // namespace orlo
