#pragma once

#include "OrloCore/Models/Panel.h"
#include "OrloCore/Models/Project.h"
#include "OrloShell/Git/PanelLocation.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Decides where each agent panel works now, and on what evidence: the fresher
// of the agent's own report and its session's working directory, then the
// worktree branch stored at launch, then the launch directory. Pure functions of
// their arguments apart from reading the file system to resolve symbolic links.
namespace orlo::LiveWorktree {

// A panel known to work in a worktree.
struct WorktreePanel {
    QString panelId;
    QString repoPath;
    QString worktreePath;
    QString branch;
    bool operator==(const WorktreePanel&) const = default;
};

// A working directory seen at a time.
struct Observation {
    QString cwd;
    QDateTime at;
    bool operator==(const Observation&) const = default;
};

struct Resolution {
    PanelLocation location;
    PanelLocationEvidence evidence = PanelLocationEvidence::launchCwd;
    std::optional<QString> cwd; // the directory the decision used
    bool operator==(const Resolution&) const = default;
};

struct PanelResolution {
    QString panelId;
    std::optional<QString> sessionId;
    QString projectPath;
    Resolution resolution;
    bool operator==(const PanelResolution&) const = default;
};

using Observations = QHash<QString, Observation>;
using WorktreesByRepo = QHash<QString, QList<WorktreeEntry>>;

// One result per agent panel, in project order and panel order. `sessions` is
// keyed by session id, `reports` by panel id, `worktreesByRepo` by repository
// path (matched with a project's path exactly).
QList<PanelResolution> resolutions(const QList<Project>& projects, const Observations& sessions,
                                   const Observations& reports, const WorktreesByRepo& worktreesByRepo);
// The resolutions whose location is a worktree, in order.
QList<WorktreePanel> worktreePanels(const QList<PanelResolution>& resolutions);
QList<WorktreePanel> panels(const QList<Project>& projects, const Observations& sessions, const Observations& reports,
                            const WorktreesByRepo& worktreesByRepo);
// The same from session directories alone (seen in the distant past, no reports).
QList<WorktreePanel> panels(const QList<Project>& projects, const QHash<QString, QString>& cwdBySession,
                            const WorktreesByRepo& worktreesByRepo);
// The decision for one panel.
Resolution locate(const Panel& panel, const QString& projectPath, const std::optional<Observation>& session,
                  const std::optional<Observation>& reported, const QList<WorktreeEntry>& worktrees);
// The location of one directory.
PanelLocation classify(const QString& cwd, const QString& projectPath, const QList<WorktreeEntry>& worktrees);

// classify() for many directories of one project: the project folder and the
// listed worktrees are normalised (their links resolved) once.
class Classifier {
public:
    Classifier(const QString& projectPath, const QList<WorktreeEntry>& worktrees);
    PanelLocation classify(const QString& cwd) const;

private:
    QString normalized(const QString& path) const;

    QString m_projectPath;
    QString m_normalizedProject;
    QList<WorktreeEntry> m_worktrees;
    QStringList m_normalizedWorktrees;
    mutable QHash<QString, QString> m_normalized; // by the path as given
};
// The innermost listed checkout holding cwd when it is not the main checkout and
// has a branch; none otherwise.
std::optional<WorktreeEntry> entry(const std::optional<QString>& cwd, const QList<WorktreeEntry>& worktrees);
std::optional<QString> branch(const std::optional<QString>& cwd, const QList<WorktreeEntry>& worktrees);

} // namespace orlo::LiveWorktree
