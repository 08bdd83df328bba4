// Where a session the user asks for lives, and the folders worth offering as
// new projects.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Indexing/ConfigRootMatcher.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Launch/ResumeRouter.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"

#include <QFileInfo>

namespace orlo {

// Decides which agent and open space a session resumes in, and rebuilds the suggested project
// folders from the session list. resumeRoute reads the index in place and only returns a value.
// refreshSuggestions copies what it needs from the workspace and the session list and hands the
// copies to a worker, where the suggest helper runs without touching a member. The result comes
// back to m_suggestions, which is signalled only when it differs.
AppEnvironment::SessionResume AppEnvironment::resumeRoute(const QString& sessionId) const
{
    // Both agents' roots go into one list. A Codex directory /a/b is entered as /a/b/sessions, so
    // that removing the last component of a matched root below gives /a/b back.
    QStringList roots = claudeRoots();
    for (const QString& dir : codexConfigDirs())
        roots.append(dir + QStringLiteral("/sessions"));

    // A failed read and a session the index does not hold end the same way, as no record: the
    // agent keeps its default and the router gets no config directory.
    const Result<std::optional<SessionRecord>> read = m_index->session(sessionId, m_services.clock.now());
    const std::optional<SessionRecord> record = read ? *read : std::nullopt;

    SessionResume resume;
    std::optional<QString> configDir;
    if (record) {
        resume.agent = AgentForSession::infer(record->projectPath);
        if (const std::optional<QString> root = ConfigRootMatcher::root(record->projectPath, roots)) {
            configDir = PathComponents::deletingLast(*root);
            const QString home = resume.agent == AgentID::codex
                                     ? WorkspaceRoots::homeCodexConfigDir(m_services.environment, m_services.home)
                                     : WorkspaceRoots::homeClaudeConfigDir(m_services.environment, m_services.home);
            // The home account's sessions resume with no directory of their own.
            if (*configDir == home)
                configDir.reset();
        }
    }
    const ResumeRoute route =
        ResumeRouter::route(configDir, m_workspace->activeSpaceId(), m_workspace->workspace(), resume.agent);
    if (const auto* inSpace = std::get_if<ResumeRoute::ResumeInSpace>(&route.value))
        resume.spaceId = inSpace->spaceId;
    return resume;
}

namespace {

// One transcript folder of the recent sessions, with the working directory of
// each of its sessions in list order.
struct SuggestionFolder {
    QString encoded;
    QList<std::optional<QString>> cwds;
};

QList<ProjectSuggestion> suggest(const QList<ProjectCandidate>& candidates, const QList<SuggestionFolder>& folders,
                                 const QStringList& existing)
{
    // A folder's directory: the first of its sessions that names one, by its
    // working directory or else by decoding the folder's name.
    QHash<QString, QString> directories;
    for (const SuggestionFolder& folder : folders) {
        // The outer optional tells whether the folder's name was decoded yet, the inner one
        // whether that found a directory, so a folder is decoded at most once. With working
        // directories {none, none, /a}, the first none decodes the name; if that fails, the second
        // skips it and /a is taken. If it succeeds, /a is never reached.
        std::optional<std::optional<QString>> decoded;
        for (const std::optional<QString>& cwd : folder.cwds) {
            if (cwd) {
                directories.insert(folder.encoded, *cwd);
                break;
            }
            if (!decoded)
                decoded = ProjectPathResolver::resolve(folder.encoded);
            if (*decoded) {
                directories.insert(folder.encoded, **decoded);
                break;
            }
        }
    }
    // Drops a directory that is no longer on disk, even one a session recorded. It refers to the
    // local map, so it must not be used after this function returns.
    const auto resolve = [&directories](const QString& encoded) -> std::optional<QString> {
        const auto found = directories.constFind(encoded);
        if (found == directories.constEnd() || !QFileInfo(*found).isDir())
            return std::nullopt;
        return *found;
    };
    return ProjectSuggestions::suggest(candidates, existing, resolve, 8);
}

} // namespace

void AppEnvironment::refreshSuggestions()
{
    QStringList existing;
    for (const Space& space : m_workspace->workspace().spaces) {
        for (const Project& project : space.projects)
            existing.append(project.path);
    }
    QList<ProjectCandidate> candidates;
    QList<SuggestionFolder> folders;
    // Maps a project path to its index in folders. Sessions in A, B, A give three candidates but
    // two folders, with both working directories of A in the first.
    QHash<QString, qsizetype> folderAt;
    for (const SessionRecord& session : m_sessionList->sessions()) {
        candidates.append(ProjectCandidate{session.projectPath, session.lastActivityAt});
        auto at = folderAt.constFind(session.projectPath);
        if (at == folderAt.constEnd()) {
            // The size before the append is the index the new folder is about to get, so the
            // insert has to come first.
            at = folderAt.insert(session.projectPath, folders.size());
            folders.append(SuggestionFolder{session.projectPath, {}});
        }
        folders[*at].cwds.append(session.cwd);
    }
    // Decoding a folder's name searches the disk: never on the main thread.
    m_suggestionWork->submit([candidates, folders, existing] { return suggest(candidates, folders, existing); },
                             [this](QList<ProjectSuggestion> suggestions) {
                                 if (suggestions == m_suggestions)
                                     return;
                                 m_suggestions = std::move(suggestions);
                                 emit suggestionsChanged();
                             });
}

} // namespace orlo
