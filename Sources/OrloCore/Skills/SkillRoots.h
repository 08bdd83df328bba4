#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/AgentID.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace orlo {

// The folders skills live under: the library (one folder per skill), the root
// of the identities' agent folders, and the home folder whose agent
// configuration folders make the system scope.
struct SkillRoots {
    QString library;
    QString identities;
    QString home;

    // The running user's: home + "/.orlo/skills" and home + "/.orlo/identities".
    static SkillRoots live();
    // The same layout under another home folder.
    static SkillRoots under(const QString& home);

    bool operator==(const SkillRoots&) const = default;
};

// A set of skills folders: an agent's own configuration folder in the home
// folder (the system), a space's identity folder, or a project's folder.
struct SkillScopeKind {
    enum class Case { system, space, project };
    Case kind = Case::system;
    QString value{}; // the slug of a space, the folder of a project

    static SkillScopeKind system() { return {}; }
    static SkillScopeKind space(QString slug) { return {Case::space, std::move(slug)}; }
    static SkillScopeKind project(QString path) { return {Case::project, std::move(path)}; }

    bool isSystem() const { return kind == Case::system; }
    bool isSpace() const { return kind == Case::space; }
    bool isProject() const { return kind == Case::project; }

    bool operator==(const SkillScopeKind&) const = default;
};

inline size_t qHash(const SkillScopeKind& kind, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(kind.kind), kind.value);
}

// One scope for one agent.
struct SkillScope {
    using Kind = SkillScopeKind;
    Kind kind{};
    AgentID agent = AgentID::claudeCode;

    // "system/<agent>", "space/<slug>/<agent>" or "project/<path>/<agent>" with
    // the agent's raw value; stable across runs.
    QString id() const;
    // "System (terminal)", the slug, or the project folder's name.
    QString displayName() const;

    bool operator==(const SkillScope&) const = default;
};

inline size_t qHash(const SkillScope& scope, size_t seed = 0) noexcept
{
    return qHashMulti(seed, scope.kind, scope.agent);
}

// Where an agent runs: the scope whose skills folder it takes as its own
// (a space's identity or the system) and the project it works in, if any.
struct SkillPlace {
    SkillScopeKind toolbox{};
    std::optional<QString> projectPath{};
    bool operator==(const SkillPlace&) const = default;
};

inline size_t qHash(const SkillPlace& place, size_t seed = 0) noexcept
{
    return qHashMulti(seed, place.toolbox, place.projectPath.value_or(QString()), place.projectPath.has_value());
}

// Where the skills and plug-ins of a scope lie. Plain text joins: nothing is
// looked up, normalised or expanded, so a path ending in "/" gives "//".
namespace SkillTargets {

inline const QString skillsSubdirectory = QStringLiteral("skills");
inline const QString pluginsSubdirectory = QStringLiteral("plugins");

// library + "/" + name.
QString libraryPath(const QString& name, const SkillRoots& roots);
// The folder the agent loads skills from in the scope.
QString skillsDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// The folder of the agent's plug-in installation for the scope (a project
// uses the system's).
QString pluginsDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// skillsDirectory + "/" + name: where the skill's link goes.
QString linkPath(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// home + "/" + configDirName + "/skills": the agent's own skills folder.
QString homeSkillsDirectory(const SkillRoots& roots, const AgentDescriptor& agent);

} // namespace SkillTargets

} // namespace orlo
