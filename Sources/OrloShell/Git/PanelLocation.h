#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// Why a panel's location cannot be told.
enum class PanelLocationGap {
    noCwd, // no working directory is known for the panel
    noListing, // the directory lies in the project folder but the worktree listing is empty
    detachedHead, // the directory lies in a listed checkout that has no branch
};

QString rawValue(PanelLocationGap gap);
std::optional<PanelLocationGap> panelLocationGapFromRawValue(const QString& raw);
inline size_t qHash(PanelLocationGap gap, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(gap), seed);
}

// What a panel's location rests on.
enum class PanelLocationEvidence {
    agentReported, // the agent's own report through panel_context
    sessionCwd, // the working directory recorded in the agent's session transcript
    storedWorktreeBranch, // the worktree branch stored on the panel at launch
    launchCwd, // the directory the panel was launched in
};

QString rawValue(PanelLocationEvidence evidence);
std::optional<PanelLocationEvidence> panelLocationEvidenceFromRawValue(const QString& raw);
inline size_t qHash(PanelLocationEvidence evidence, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(evidence), seed);
}

// Where an agent panel works.
struct PanelLocation {
    // The project's own checkout.
    struct Main {
        QString repoPath;
        bool operator==(const Main&) const = default;
    };
    // The checkout at `path` on `branch`; repoPath is the project's path.
    struct Worktree {
        QString repoPath;
        QString path;
        QString branch;
        bool operator==(const Worktree&) const = default;
    };
    // Outside the project folder and every listed checkout.
    struct Outside {
        QString cwd;
        bool operator==(const Outside&) const = default;
    };
    struct Unknown {
        PanelLocationGap gap = PanelLocationGap::noCwd;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<Main, Worktree, Outside, Unknown> value = Unknown{};

    static PanelLocation main(const QString& repoPath) { return {Main{repoPath}}; }
    static PanelLocation worktree(const QString& repoPath, const QString& path, const QString& branch)
    {
        return {Worktree{repoPath, path, branch}};
    }
    static PanelLocation outside(const QString& cwd) { return {Outside{cwd}}; }
    static PanelLocation unknown(PanelLocationGap gap) { return {Unknown{gap}}; }

    // repoPath for main, path for a worktree, cwd for outside, none when unknown.
    std::optional<QString> path() const;
    // The worktree's path; none for every other case.
    std::optional<QString> worktreePath() const;

    bool operator==(const PanelLocation&) const = default;
};

} // namespace orlo
