#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// Where a skill folder was found.
struct SkillSource {
    enum class Kind {
        library, // an entry of the skill library
        plugin, // inside an installed plug-in: name and version
        repo, // committed in a project: its folder
        builtin, // shipped by the agent, in its home skills folder's ".system"
        unmanaged, // a folder in an agent's home skills folder that is no library link
    };
    Kind kind = Kind::library;
    QString name{}; // plugin: the plug-in's name
    QString version{}; // plugin: its version
    QString path{}; // repo: the project folder; unmanaged: the folder
    AgentID agent = AgentID::claudeCode; // builtin: the agent

    static SkillSource library() { return {}; }
    static SkillSource plugin(QString name, QString version) { return {Kind::plugin, std::move(name), std::move(version)}; }
    static SkillSource repo(QString projectPath) { return {Kind::repo, {}, {}, std::move(projectPath)}; }
    static SkillSource builtin(AgentID agent) { return {Kind::builtin, {}, {}, {}, agent}; }
    static SkillSource unmanaged(QString path) { return {Kind::unmanaged, {}, {}, std::move(path)}; }

    bool operator==(const SkillSource&) const = default;
};

inline size_t qHash(const SkillSource& source, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(source.kind), source.name, source.version, source.path, source.agent);
}

// A defect of a skill folder.
struct SkillWarning {
    enum class Kind {
        noFrontmatter, // SKILL.md has no front matter block
        missingName, // the block has no name, or an empty one
        nameMismatch, // the block's name differs from the folder's: both
        missingDescription, // neither a description nor a short description
        nameConflict, // other skills of one listing bear the same name: their paths
    };
    Kind kind = Kind::noFrontmatter;
    QString frontmatter{};
    QString directory{};
    QStringList otherPaths{};

    static SkillWarning noFrontmatter() { return {Kind::noFrontmatter}; }
    static SkillWarning missingName() { return {Kind::missingName}; }
    static SkillWarning nameMismatch(QString frontmatter, QString directory)
    {
        return {Kind::nameMismatch, std::move(frontmatter), std::move(directory)};
    }
    static SkillWarning missingDescription() { return {Kind::missingDescription}; }
    static SkillWarning nameConflict(QStringList otherPaths) { return {Kind::nameConflict, {}, {}, std::move(otherPaths)}; }

    bool operator==(const SkillWarning&) const = default;
};

inline size_t qHash(const SkillWarning& warning, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(warning.kind), warning.frontmatter, warning.directory, warning.otherPaths.join(QLatin1Char('\n')));
}

// The keys of a SKILL.md's front matter that skills use.
struct SkillFrontmatter {
    std::optional<QString> name{};
    std::optional<QString> description{};
    std::optional<bool> userInvokable{};
    std::optional<QString> shortDescription{}; // "short-description" under "metadata"
    bool operator==(const SkillFrontmatter&) const = default;
};

// The front matter of a SKILL.md: lines of key, colon and value between two
// "---" lines. A small line-based grammar of its own, not YAML: no lists,
// block scalars, multi-line values or comments.
namespace SkillFrontmatterParser {

// None when the text does not open with a "---" line or never closes it.
std::optional<SkillFrontmatter> parse(const QString& text);

} // namespace SkillFrontmatterParser

// A skill: a folder holding SKILL.md.
struct Skill {
    QString name; // the front matter's name, else the folder's
    QString directoryName; // the folder's own name
    QString description;
    QString path; // as found (a link's own path)
    SkillSource source{};
    QList<SkillWarning> warnings{};
    // A library entry that is a symbolic link: its content as stored.
    std::optional<QString> externalTarget{};

    // How much of SKILL.md is read: enough for any front matter, never a
    // whole huge file.
    static constexpr qint64 readLimit = 256 * 1024;

    const QString& id() const { return path; }
    // Library and repository skills; plug-in, built-in and unmanaged ones
    // belong to someone else.
    bool isEditable() const { return source.kind == SkillSource::Kind::library || source.kind == SkillSource::Kind::repo; }
    // The name of the skill's library entry and of its links in scopes: a
    // library skill's folder name (what the library holds it under), else
    // its name.
    const QString& linkName() const { return source.kind == SkillSource::Kind::library ? directoryName : name; }

    // The skill in a folder; none unless SKILL.md, after following links, is
    // a regular file whose start (readLimit) is valid UTF-8.
    static std::optional<Skill> read(const QString& directory, const SkillSource& source);

    bool operator==(const Skill&) const = default;
};

} // namespace orlo
