#pragma once

#include <QString>

namespace orlo {

// Where the skills pane looks first: a space (by its identity folder's
// slug), a project (by its folder) or no place in particular.
struct SkillsFocus {
    enum class Kind { space, project, all };
    // The two views of the pane: the skill list with its detail, and the
    // routing graph.
    enum class Axis { bySkill, graph };

    Kind kind = Kind::all;
    QString value{}; // a space's slug or a project's path

    static SkillsFocus project(QString path) { return {Kind::project, std::move(path)}; }
    static SkillsFocus space(QString slug) { return {Kind::space, std::move(slug)}; }
    static SkillsFocus all() { return {}; }
    bool operator==(const SkillsFocus&) const = default;
};

} // namespace orlo
