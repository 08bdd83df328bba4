/*
 * Works out where skills, plug-ins and links lie, by joining text without touching the disk. The
 * root folders come from a home folder, and scopeFolder maps a scope to its agent folder, on which
 * the skills, plug-in and link paths are built. Callers must pass the descriptor of the scope's
 * own agent, since the two are not compared.
 */
#include "OrloCore/Skills/SkillRoots.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <QDir>

namespace orlo {

SkillRoots SkillRoots::live()
{
    return under(QDir::homePath());
}

SkillRoots SkillRoots::under(const QString& home)
{
    return {home + QStringLiteral("/.orlo/skills"), home + QStringLiteral("/.orlo/identities"), home};
}

// The leading word keeps a space and a project with the same value apart: a space "a" starts with
// "space/a/", a project "a" with "project/a/".
QString SkillScope::id() const
{
    const QString agentText = rawValue(agent);
    switch (kind.kind) {
    case Kind::Case::space: return QStringLiteral("space/") + kind.value + QLatin1Char('/') + agentText;
    case Kind::Case::project: return QStringLiteral("project/") + kind.value + QLatin1Char('/') + agentText;
    case Kind::Case::system: break;
    }
    return QStringLiteral("system/") + agentText;
}

QString SkillScope::displayName() const
{
    switch (kind.kind) {
    case Kind::Case::space: return kind.value;
    case Kind::Case::project: return PathComponents::last(kind.value);
    case Kind::Case::system: break;
    }
    return QStringLiteral("System (terminal)");
}

namespace SkillTargets {

namespace {

// A space's folder is named by the agent's raw value, the others by configDirName. With
// projectUsesHome a project leaves the switch and shares the system's path: for project "/p" and
// configDirName ".x", skills lie in "/p/.x/skills" but plug-ins in home + "/.x/plugins".
QString scopeFolder(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent, const QString& sub,
                    bool projectUsesHome)
{
    const QChar slash = QLatin1Char('/');
    switch (scope.kind.kind) {
    case SkillScopeKind::Case::space:
        return roots.identities + slash + scope.kind.value + slash + rawValue(agent.id) + slash + sub;
    case SkillScopeKind::Case::project:
        if (!projectUsesHome)
            return scope.kind.value + slash + agent.configDirName + slash + sub;
        break;
    case SkillScopeKind::Case::system: break;
    }
    return roots.home + slash + agent.configDirName + slash + sub;
}

} // namespace

// The name is joined unchecked, so callers must first make sure that it is one path component, as
// enable does.
QString libraryPath(const QString& name, const SkillRoots& roots)
{
    return roots.library + QLatin1Char('/') + name;
}

QString skillsDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    return scopeFolder(scope, roots, agent, skillsSubdirectory, false);
}

QString pluginsDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    return scopeFolder(scope, roots, agent, pluginsSubdirectory, true);
}

QString linkPath(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent)
{
    return skillsDirectory(scope, roots, agent) + QLatin1Char('/') + skillName;
}

// Equals skillsDirectory for the system scope; linkBuiltins relies on that match to notice when
// source and link are the same place.
QString homeSkillsDirectory(const SkillRoots& roots, const AgentDescriptor& agent)
{
    return roots.home + QLatin1Char('/') + agent.configDirName + QStringLiteral("/skills");
}

} // namespace SkillTargets

} // namespace orlo
