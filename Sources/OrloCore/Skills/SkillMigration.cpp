/*
 * Moves skills that lie as real folders in the agents' home folders into the library, leaving a
 * link at each old place, and then turns space folders that are a single link into real folders.
 * run() drives both stages and collects what it did in a report. The first error ends the run and
 * is returned in place of the report, while changes already made stay on disk. A later run passes
 * over skills already moved, because their old places now hold links.
 */
#include "OrloCore/Skills/SkillMigration.h"

#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillInventory.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "OrloCore/Skills/SkillTextOrder.h"

#include <cerrno>

namespace orlo::SkillMigration {

QStringList realChildren(const QString& folder)
{
    QStringList result;
    for (const QString& name : SkillTextOrder::sortedByCodePoint(SkillFiles::entryNames(folder))) {
        const QString path = folder + QLatin1Char('/') + name;
        // Links are left out because a skill that was already moved has one at its old place;
        // following it would treat the library copy as a home folder.
        if (!SkillFiles::isLink(path) && SkillFiles::isDirectory(path))
            result.append(path);
    }
    return result;
}

QStringList librarySkillNames(const SkillRoots& roots)
{
    QStringList result;
    for (const QString& name : SkillTextOrder::sortedByCodePoint(SkillFiles::entryNames(roots.library))) {
        // A library entry counts as a skill only if SKILL.md can be reached in it, so stray files
        // and empty folders are not enabled.
        if (SkillFiles::isSafeName(name) && SkillFiles::exists(roots.library + QLatin1Char('/') + name + QStringLiteral("/SKILL.md")))
            result.append(name);
    }
    return result;
}

SkillOutcome<bool> convertScope(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    const QString folder = SkillTargets::skillsDirectory(scope, roots, agent);
    bool converted = false;
    if (SkillInventory::isSymlink(folder)) {
        const QStringList names = librarySkillNames(roots);
        // The link has to go before the folder is made. makeDirectories follows links and would
        // accept the linked folder as it is, and the skills enabled below would then be written
        // into the link's target.
        if (const int code = SkillFiles::removeLink(folder))
            return SkillProjectionError::syscallFailed(folder, code);
        if (!SkillFiles::makeDirectories(folder))
            return SkillProjectionError::fileSystem(QStringLiteral("create folder"), folder, errno ? errno : EIO);
        for (const QString& name : names) {
            if (SkillWriteFailure failed = SkillProjection::enable(name, scope, roots, agent))
                return *failed;
        }
        converted = true;
    } else if (!SkillFiles::exists(folder)) {
        // A scope with no folder is left as it is and gets no built-in links. A folder that is
        // already real goes on to linkBuiltins, but still reports false.
        return false;
    }
    if (SkillWriteFailure failed = SkillProjection::linkBuiltins(scope, roots, agent))
        return *failed;
    return converted;
}

SkillOutcome<SkillMigrationReport> run(const SkillRoots& roots, const QList<AgentDescriptor>& agents, const QStringList& spaceSlugs)
{
    SkillMigrationReport report;
    for (const AgentDescriptor& agent : agents) {
        const QString home = SkillTargets::homeSkillsDirectory(roots, agent);
        for (const QString& folder : realChildren(home)) {
            const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
            if (name == QLatin1String(".system") || !SkillFiles::isSafeName(name))
                continue;
            if (!Skill::read(folder, SkillSource::library()))
                continue;
            const QString destination = SkillTargets::libraryPath(name, roots);
            // The library copy wins and the home folder stays untouched. When two agents both hold
            // "fmt", the first one's copy is moved and the second one's is reported as skipped.
            if (SkillFiles::exists(destination)) {
                report.skippedCollisions.append(name);
                continue;
            }
            // The library folder must stand before the move, as a rename does not create missing
            // parents.
            if (!SkillFiles::makeDirectories(roots.library))
                return SkillProjectionError::fileSystem(QStringLiteral("create folder"), roots.library, errno ? errno : EIO);
            if (const int code = SkillFiles::move(folder, destination))
                return SkillProjectionError::fileSystem(QStringLiteral("move"), folder, code);
            // The link at the old path lets the agent go on finding the skill where it was.
            if (const int code = SkillFiles::makeLink(folder, destination)) {
                // Without its link the agent would lose the skill: it goes back.
                SkillFiles::move(destination, folder);
                return SkillProjectionError::syscallFailed(folder, code);
            }
            report.moved.append(name);
        }
    }
    // This stage must follow the moves: convertScope enables the skills it finds in the library,
    // which now include those just moved there.
    for (const QString& slug : spaceSlugs) {
        for (const AgentDescriptor& agent : agents) {
            const SkillScope scope{SkillScopeKind::space(slug), agent.id};
            const QString folder = SkillTargets::skillsDirectory(scope, roots, agent);
            const SkillOutcome<bool> converted = convertScope(scope, roots, agent);
            // This tests for an error, while the dereferenced value below says whether the folder
            // was converted.
            if (!converted)
                return converted.error();
            if (*converted)
                report.convertedScopes.append(folder);
            // The link is looked up on disk, so one that stood there before this run is reported
            // too.
            if (SkillFiles::isLink(folder + QStringLiteral("/.system")))
                report.builtinLinks.append(folder + QStringLiteral("/.system"));
        }
    }
    // Sorting makes the report's order independent of the order of agents and spaces.
    report.moved = SkillTextOrder::sortedByCodePoint(report.moved);
    report.skippedCollisions = SkillTextOrder::sortedByCodePoint(report.skippedCollisions);
    report.convertedScopes = SkillTextOrder::sortedByCodePoint(report.convertedScopes);
    report.builtinLinks = SkillTextOrder::sortedByCodePoint(report.builtinLinks);
    return report;
}

} // namespace orlo::SkillMigration
