#pragma once

#include "OrloCore/Diagnostics/DiagnosticReport.h"

#include <QMap>

namespace orlo {

struct Workspace;

// The workspace's facts for the diagnostic report: counts of panels, of
// panels that can resume, of worktrees and of accounts, and agent versions.
class ShellDiagnostics : public DiagnosticContributor {
public:
    ShellDiagnostics(int panelCount, int resumableCount, int worktreeCount, int identityCount,
                     QMap<QString, QString> agentVersions = {});
    // The counts of a workspace: every panel, those with a session, those on a
    // worktree branch, and the distinct accounts spaces name.
    static ShellDiagnostics of(const Workspace& workspace);

    QString section() const override { return QStringLiteral("Shell"); }
    Result<QMap<QString, QString>> redactedFacts() const override;

private:
    int m_panelCount;
    int m_resumableCount;
    int m_worktreeCount;
    int m_identityCount;
    QMap<QString, QString> m_agentVersions;
};

} // namespace orlo
