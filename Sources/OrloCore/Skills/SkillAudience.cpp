/*
 * Works out, from the links on disk, whether skills are switched on for an agent in a scope.
 * state() and states() rule out the agent and then the scope as a whole before looking at single
 * names, and both leave the final judgement to placeState(). Ownership is decided in isOwned(),
 * which compares paths: a link belongs to the library when its resolved content lies there. The
 * two must keep the same order of checks, or a list and a single query would disagree.
 */
#include "OrloCore/Skills/SkillAudience.h"

#include "OrloCore/Skills/SkillFiles.h"

#include <QHash>
#include <QSet>

namespace orlo::SkillAudience {

namespace {

// What stands at a link's place, in a scope that is neither unavailable nor unconverted.
SkillCellState placeState(const QString& link, const SkillRoots& roots)
{
    // A link is judged by where it leads, without checking here that its target exists. Only when
    // no link can be read is the place tested for a real file or folder.
    if (const std::optional<QString> content = SkillFiles::readLink(link)) {
        if (isOwned(*content, link, roots))
            return SkillCellState::on();
        return SkillCellState::blocked(SkillCellState::BlockedReason::foreignSymlink(link, *content));
    }
    if (SkillFiles::exists(link))
        return SkillCellState::blocked(SkillCellState::BlockedReason::realDirectory(link));
    return SkillCellState::off();
}

} // namespace

SkillCellState state(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    if (!agent.capabilities.contains(AgentCapabilities::skillLibrary))
        return SkillCellState::unavailable();
    // Must come before any look at single names: with the folder itself a link, a name's path
    // would lead through it into the shared folder.
    if (const std::optional<QString> folder = unconvertedScopeDirectory(scope, roots, agent))
        return SkillCellState::blocked(SkillCellState::BlockedReason::unconvertedScope(*folder));
    // A name that is no single path component has no place in the folder:
    // nothing outside it is looked at in its stead.
    if (!SkillFiles::isSafeName(skillName))
        return SkillCellState::off();
    return placeState(SkillTargets::linkPath(skillName, scope, roots, agent), roots);
}

// The result has one state for each name at the same position, repeated names included.
QList<SkillCellState> states(const QStringList& skillNames, const SkillScope& scope, const SkillRoots& roots,
                             const AgentDescriptor& agent)
{
    QList<SkillCellState> result;
    result.reserve(skillNames.size());
    if (!agent.capabilities.contains(AgentCapabilities::skillLibrary)) {
        result.fill(SkillCellState::unavailable(), skillNames.size());
        return result;
    }
    if (const std::optional<QString> folder = unconvertedScopeDirectory(scope, roots, agent)) {
        result.fill(SkillCellState::blocked(SkillCellState::BlockedReason::unconvertedScope(*folder)), skillNames.size());
        return result;
    }
    // A name that is no entry of the folder has nothing at its place, nor
    // has one that is no single path component.
    const QString folder = SkillTargets::skillsDirectory(scope, roots, agent);
    // The listing answers for absent names without touching their places. For names a, b, a with
    // only a present, b is off at once and a is examined a single time, its state being reused
    // from known.
    const QStringList present = SkillFiles::entryNames(folder);
    const QSet<QString> entries(present.cbegin(), present.cend());
    QHash<QString, SkillCellState> known;
    for (const QString& name : skillNames) {
        if (!SkillFiles::isSafeName(name) || !entries.contains(name)) {
            result.append(SkillCellState::off());
            continue;
        }
        auto found = known.constFind(name);
        // This path has to be the same place that linkPath() gives in state().
        if (found == known.cend())
            found = known.insert(name, placeState(folder + QLatin1Char('/') + name, roots));
        result.append(*found);
    }
    return result;
}

std::optional<QString> unconvertedScopeDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    if (scope.kind.isSystem())
        return std::nullopt;
    const QString folder = SkillTargets::skillsDirectory(scope, roots, agent);
    // Being a link is enough, wherever it leads, even into the library.
    if (SkillFiles::readLink(folder))
        return folder;
    return std::nullopt;
}

bool isOwnedByOrlo(const QString& linkPath, const SkillRoots& roots)
{
    const std::optional<QString> content = SkillFiles::readLink(linkPath);
    return content && isOwned(*content, linkPath, roots);
}

bool isOwned(const QString& target, const QString& linkPath, const SkillRoots& roots)
{
    // Both sides are brought into resolved form first, since the comparison below is one of plain
    // text.
    const QString resolved = SkillFiles::resolvedContent(target, linkPath);
    const QString library = SkillFiles::standardized(roots.library);
    // The added slash stops a library at /a/lib from claiming /a/lib-old/x. A library at the root
    // needs its own test, because adding a slash would make "//", which a path such as /x does not
    // start with.
    return resolved == library || resolved.startsWith(library + QLatin1Char('/'))
        || (library == QLatin1String("/") && resolved.startsWith(library));
}

} // namespace orlo::SkillAudience
