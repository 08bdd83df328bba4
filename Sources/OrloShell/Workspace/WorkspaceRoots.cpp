/*
 * Derives configuration directories from an environment map, a home path and the workspace's
 * identities. The list functions take the home directory as given and do not look at the
 * environment themselves. Both remove exact duplicates and sort by code point, so their result
 * does not depend on the order of the identities.
 */
#include "WorkspaceRoots.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Foundation/PathComponents.h"

#include <QFileInfo>

#include <algorithm>

namespace orlo::WorkspaceRoots {

namespace {

QString overridden(const QMap<QString, QString>& environment, const char* variable, const QString& fallback)
{
    // An absent variable reads as an empty string, so unset and empty both take the fallback.
    const QString value = environment.value(QLatin1String(variable));
    return value.isEmpty() ? fallback : value;
}

void sortByCodePoints(QStringList& list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return text::codePointLess(a, b); });
}

} // namespace

QString homeClaudeConfigDir(const QMap<QString, QString>& environment, const QString& home)
{
    return overridden(environment, "ORLO_HOME_CONFIG_DIR", home + QStringLiteral("/.claude"));
}

QString homeCodexConfigDir(const QMap<QString, QString>& environment, const QString& home)
{
    return overridden(environment, "ORLO_HOME_CODEX_DIR", home + QStringLiteral("/.codex"));
}

QStringList projectRoots(const Workspace& workspace, const QString& homeConfigDir)
{
    QStringList roots{homeConfigDir + QStringLiteral("/projects")};
    // An identity without a configDir yields the home folder again, which removeDuplicates drops.
    for (const Identity& identity : workspace.identities)
        roots.append(identity.configDir.value_or(homeConfigDir) + QStringLiteral("/projects"));
    roots.removeDuplicates();
    sortByCodePoints(roots);
    return roots;
}

QStringList codexConfigDirs(const Workspace& workspace, const QString& homeConfigDir, const QString& identityRoot,
                            const std::function<bool(const QString&)>& exists)
{
    // The slash keeps siblings out: with root "/r/ids", "/r/ids/x/claude" matches but
    // "/r/ids2/x/claude" does not.
    const QString prefix = PathComponents::withTrailingSlash(identityRoot);
    QStringList dirs{homeConfigDir};
    for (const Identity& identity : workspace.identities) {
        if (identity.configDir && identity.configDir->startsWith(prefix))
            dirs.append(PathComponents::deletingLast(*identity.configDir) + QStringLiteral("/codex"));
    }
    // Done before the loop so that exists is asked once for each directory.
    dirs.removeDuplicates();
    QStringList kept;
    for (const QString& dir : dirs) {
        // The home directory stays even without a "sessions" folder, so the result is never empty.
        if (dir == homeConfigDir || exists(dir + QStringLiteral("/sessions")))
            kept.append(dir);
    }
    sortByCodePoints(kept);
    return kept;
}

QStringList codexConfigDirs(const Workspace& workspace, const QString& homeConfigDir, const QString& identityRoot)
{
    return codexConfigDirs(workspace, homeConfigDir, identityRoot, [](const QString& path) { return QFileInfo::exists(path); });
}

} // namespace orlo::WorkspaceRoots
