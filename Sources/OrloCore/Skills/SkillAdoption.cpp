/*
 * Moves or links unmanaged skills into the library and copies plug-in skills there. plan() decides
 * an action for each candidate by reading the disk, adopt() carries the actions out one by one and
 * then runs the migration, and fork() works alone. The SkillFiles calls that change links or move
 * folders return an error value that is true on failure, hence the reversed-looking conditions.
 */
#include "OrloCore/Skills/SkillAdoption.h"

#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillInventory.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloCore/Skills/SkillTextOrder.h"

#include <cerrno>

namespace orlo::SkillAdoption {

QList<Skill> candidates(const QList<Skill>& skills)
{
    QList<Skill> result;
    for (const Skill& skill : skills) {
        if (skill.source.kind == SkillSource::Kind::unmanaged)
            result.append(skill);
    }
    return result;
}

// Gives one entry for each candidate, in the same order, and changes nothing on disk.
QList<PlannedAdoption> plan(const QList<Skill>& candidates, const SkillRoots& roots)
{
    QList<PlannedAdoption> result;
    for (const Skill& skill : candidates) {
        Action action = Action::move;
        // The name is checked first because the next test builds a library path from it. A taken
        // name is ruled out before asking whether the folder is a link, so it stops moves and
        // references alike.
        if (!SkillFiles::isSafeName(skill.name))
            action = Action::skipInvalidName;
        else if (SkillFiles::exists(SkillTargets::libraryPath(skill.name, roots)))
            action = Action::skipNameTaken;
        else if (SkillInventory::isSymlink(skill.path))
            action = Action::reference;
        result.append({skill, action});
    }
    return result;
}

SkillOutcome<QString> resolvedTarget(const QString& linkPath)
{
    const std::optional<QString> content = SkillFiles::readLink(linkPath);
    // errno is read straight after the failed call; EINVAL stands in when it was left at zero, so
    // the error does not carry a success code.
    if (!content)
        return SkillProjectionError::fileSystem(QStringLiteral("read the link"), linkPath, errno ? errno : EINVAL);
    if (content->startsWith(QLatin1Char('/')))
        return *content;
    // Relative content counts from the link's own place. It has to be resolved here, because the
    // library entry made from it lies in another folder, where the same text would lead elsewhere.
    return SkillFiles::resolvedContent(*content, linkPath);
}

namespace {

// Whether the skill is in the library afterwards.
bool adoptOne(const PlannedAdoption& planned, const QString& destination)
{
    const QString& path = planned.skill.path;
    if (planned.action == Action::move) {
        if (SkillFiles::move(path, destination))
            return false;
        if (SkillFiles::makeLink(path, destination)) {
            // Without its link the agent would lose the skill: it goes back.
            SkillFiles::move(destination, path);
            return false;
        }
        return true;
    }
    // The target is read while the old link still holds it, and the library entry is made before
    // the old link is turned to it. Afterwards the path leads to the library entry, and that leads
    // to the original target.
    const SkillOutcome<QString> target = resolvedTarget(path);
    if (!target || SkillFiles::makeLink(destination, *target))
        return false;
    return !SkillFiles::replaceLink(path, destination);
}

} // namespace

SkillOutcome<Report> adopt(const QList<Skill>& candidates, const SkillRoots& roots, const QList<AgentDescriptor>& agents,
                           const QStringList& spaceSlugs)
{
    Report report;
    for (const PlannedAdoption& planned : plan(candidates, roots)) {
        const QString& name = planned.skill.name;
        // The order of the operands matters: adoptOne() does the actual work inside this
        // condition, and is reached only when the library folder exists and the plan did not skip
        // the candidate.
        const bool skipped = !SkillFiles::makeDirectories(roots.library) || planned.action == Action::skipNameTaken
            || planned.action == Action::skipInvalidName || !adoptOne(planned, SkillTargets::libraryPath(name, roots));
        if (skipped)
            report.skipped.append(name);
        else if (planned.action == Action::move)
            report.moved.append(name);
        else
            report.referenced.append(name);
    }
    // Runs even when every candidate was skipped. If it fails, the report is dropped, but
    // adoptions already made stay on disk.
    const SkillOutcome<SkillMigrationReport> migrated = SkillMigration::run(roots, agents, spaceSlugs);
    if (!migrated)
        return migrated.error();
    report.moved = SkillTextOrder::sortedByCodePoint(report.moved);
    report.referenced = SkillTextOrder::sortedByCodePoint(report.referenced);
    report.skipped = SkillTextOrder::sortedByCodePoint(report.skipped);
    report.convertedScopes = migrated->convertedScopes;
    return report;
}

SkillOutcome<QString> fork(const Skill& pluginSkill, const SkillRoots& roots)
{
    // Checked before the name becomes part of a path that is written to.
    if (!SkillFiles::isSafeName(pluginSkill.name))
        return SkillProjectionError::invalidName(pluginSkill.name);
    const QString destination = SkillTargets::libraryPath(pluginSkill.name, roots);
    if (SkillFiles::exists(destination))
        return SkillProjectionError::blocked(SkillCellState::BlockedReason::realDirectory(destination));
    if (!SkillFiles::makeDirectories(roots.library))
        return SkillProjectionError::fileSystem(QStringLiteral("create folder"), roots.library, errno ? errno : EIO);
    // A copy, not a move, so the plug-in keeps its own folder. Zero means success; any other code
    // goes into the error.
    if (const int code = SkillFiles::copyTree(pluginSkill.path, destination, true))
        return SkillProjectionError::fileSystem(QStringLiteral("copy"), pluginSkill.path, code);
    return destination;
}

} // namespace orlo::SkillAdoption
