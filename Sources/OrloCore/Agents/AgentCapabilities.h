#pragma once

#include <QHashFunctions>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace orlo {

// The features the application offers for an agent: a set of bits over a signed
// 64-bit raw value. Every integer is a valid raw value; bits without a name are
// kept as they are. A member may stand for several bits; testing a member means
// every one of its bits is in the set.
struct AgentCapabilities {
    qint64 rawValue = 0;

    constexpr AgentCapabilities() = default;
    constexpr explicit AgentCapabilities(qint64 raw) : rawValue(raw) {}
    // The bitwise OR of the members.
    AgentCapabilities(std::initializer_list<AgentCapabilities> members);

    static const AgentCapabilities searchableHistory;
    static const AgentCapabilities transcriptViewer;
    static const AgentCapabilities typedActivityBadges;
    static const AgentCapabilities attentionStates;
    static const AgentCapabilities perIdentityAccounts;
    static const AgentCapabilities usageMeters;
    static const AgentCapabilities subagentProvenance;
    static const AgentCapabilities reviewSurface;
    static const AgentCapabilities transcriptMigration;
    static const AgentCapabilities skillLibrary;
    static const AgentCapabilities headlessRun;
    static const AgentCapabilities pluginSkills;
    // Claude Code's set: all twelve bits.
    static const AgentCapabilities claudeCodeToday;
    // Codex's set: all bits but subagentProvenance and transcriptMigration.
    static const AgentCapabilities codexToday;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(AgentCapabilities member) const { return (member.rawValue & ~rawValue) == 0; }
    constexpr bool isSubset(AgentCapabilities other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(AgentCapabilities other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(AgentCapabilities other) const { return (rawValue & other.rawValue) == 0; }

    constexpr AgentCapabilities united(AgentCapabilities other) const { return AgentCapabilities(rawValue | other.rawValue); }
    constexpr AgentCapabilities intersected(AgentCapabilities other) const { return AgentCapabilities(rawValue & other.rawValue); }
    constexpr AgentCapabilities symmetricDifference(AgentCapabilities other) const { return AgentCapabilities(rawValue ^ other.rawValue); }
    constexpr AgentCapabilities subtracting(AgentCapabilities other) const { return AgentCapabilities(rawValue & ~other.rawValue); }

    // Adds the member. Returns whether it was newly added (false when all its bits
    // were already there) and the member.
    std::pair<bool, AgentCapabilities> insert(AgentCapabilities member);
    // Removes the member's bits; returns the bits of it that were there, none
    // when it was not contained at all.
    std::optional<AgentCapabilities> remove(AgentCapabilities member);
    // Adds the member; returns the bits of it that were already there, none when
    // there were none.
    std::optional<AgentCapabilities> update(AgentCapabilities member);

    constexpr AgentCapabilities operator|(AgentCapabilities other) const { return united(other); }
    constexpr AgentCapabilities operator&(AgentCapabilities other) const { return intersected(other); }
    constexpr AgentCapabilities operator^(AgentCapabilities other) const { return symmetricDifference(other); }
    constexpr AgentCapabilities operator-(AgentCapabilities other) const { return subtracting(other); }
    AgentCapabilities& operator|=(AgentCapabilities other) { rawValue |= other.rawValue; return *this; }
    AgentCapabilities& operator&=(AgentCapabilities other) { rawValue &= other.rawValue; return *this; }
    AgentCapabilities& operator^=(AgentCapabilities other) { rawValue ^= other.rawValue; return *this; }
    AgentCapabilities& operator-=(AgentCapabilities other) { rawValue &= ~other.rawValue; return *this; }

    bool operator==(const AgentCapabilities&) const = default;
};

// Constant-initialised, so they are usable from other static initialisers.
inline constexpr AgentCapabilities AgentCapabilities::searchableHistory{1};
inline constexpr AgentCapabilities AgentCapabilities::transcriptViewer{2};
inline constexpr AgentCapabilities AgentCapabilities::typedActivityBadges{4};
inline constexpr AgentCapabilities AgentCapabilities::attentionStates{8};
inline constexpr AgentCapabilities AgentCapabilities::perIdentityAccounts{16};
inline constexpr AgentCapabilities AgentCapabilities::usageMeters{32};
inline constexpr AgentCapabilities AgentCapabilities::subagentProvenance{64};
inline constexpr AgentCapabilities AgentCapabilities::reviewSurface{128};
inline constexpr AgentCapabilities AgentCapabilities::transcriptMigration{256};
inline constexpr AgentCapabilities AgentCapabilities::skillLibrary{512};
inline constexpr AgentCapabilities AgentCapabilities::headlessRun{1024};
inline constexpr AgentCapabilities AgentCapabilities::pluginSkills{2048};
inline constexpr AgentCapabilities AgentCapabilities::claudeCodeToday{4095};
inline constexpr AgentCapabilities AgentCapabilities::codexToday{3775};

inline size_t qHash(AgentCapabilities capabilities, size_t seed = 0) noexcept
{
    return ::qHash(capabilities.rawValue, seed);
}

} // namespace orlo
