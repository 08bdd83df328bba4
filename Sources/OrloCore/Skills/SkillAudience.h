#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The state of one skill for one scope and agent.
struct SkillCellState {
    // Why a cell cannot be switched.
    struct BlockedReason {
        enum class Kind {
            realDirectory, // a real folder or file stands at the link's place: path
            foreignSymlink, // a link that does not lead into the library: path and content
            unconvertedScope, // the scope's whole skills folder is one link: that folder
        };
        Kind kind = Kind::realDirectory;
        QString path{};
        QString target{};

        static BlockedReason realDirectory(QString path) { return {Kind::realDirectory, std::move(path)}; }
        static BlockedReason foreignSymlink(QString path, QString target)
        {
            return {Kind::foreignSymlink, std::move(path), std::move(target)};
        }
        static BlockedReason unconvertedScope(QString path) { return {Kind::unconvertedScope, std::move(path)}; }
        bool operator==(const BlockedReason&) const = default;
    };

    enum class Kind {
        blocked, // something the library does not own is in the way
        on, // a link into the library stands at the skill's place
        off, // nothing stands there
        unavailable, // the agent takes no library skills
    };
    Kind kind = Kind::off;
    BlockedReason reason{}; // blocked only

    static SkillCellState blocked(BlockedReason reason) { return {Kind::blocked, std::move(reason)}; }
    static SkillCellState on() { return {Kind::on}; }
    static SkillCellState off() { return {Kind::off}; }
    static SkillCellState unavailable() { return {Kind::unavailable}; }
    bool isOn() const { return kind == Kind::on; }
    bool isBlocked() const { return kind == Kind::blocked; }

    bool operator==(const SkillCellState& other) const
    {
        return kind == other.kind && (kind != Kind::blocked || reason == other.reason);
    }
};

// Reads, without changing anything, whether a skill reaches an agent in a
// scope through a library link, and whether a link belongs to the library.
namespace SkillAudience {

SkillCellState state(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// The states of many names in one scope, as state() gives each, reading the
// scope's skills folder once instead of every name's place.
QList<SkillCellState> states(const QStringList& skillNames, const SkillScope& scope, const SkillRoots& roots,
                             const AgentDescriptor& agent);
// A space's or project's skills folder when it is itself a symbolic link (the
// older layout that shared one folder); never for the system scope.
std::optional<QString> unconvertedScopeDirectory(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// A link stands at path and leads into the library.
bool isOwnedByOrlo(const QString& linkPath, const SkillRoots& roots);
// A link's content, read from the link's folder, is the library or lies in it.
bool isOwned(const QString& target, const QString& linkPath, const SkillRoots& roots);

} // namespace SkillAudience

} // namespace orlo
