#pragma once

#include "OrloCore/Tools/PanelToolTable.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace orlo::ForkPresentation {

// What the fork sheet knows of a project's folder.
struct GitFacts {
    QString projectPath;
    bool isGitRepo = false;
    QStringList localBranches;
    bool operator==(const GitFacts&) const = default;
};

// Whether a new worktree's branch is asked for (with a suggested name), or a
// notice takes its place (empty: nothing to say).
struct PlacementState {
    struct Branch {
        QString suggested;
        bool operator==(const Branch&) const = default;
    };
    struct Notice {
        QString text;
        bool operator==(const Notice&) const = default;
    };
    std::variant<Branch, Notice> value;
    bool operator==(const PlacementState&) const = default;
};

inline const QString notARepository =
    QStringLiteral("This folder isn't a git repository, so a worktree isn't available.");

// The branches of the panels and the repository together, once each, sorted.
QStringList branchChoices(const QStringList& panelBranches, const QStringList& localBranches);
PlacementState placementState(ForkPlacement requested, bool isGitRepo, const QStringList& existingBranches);
// Whether "Start the session" may be pressed: facts loaded, a brief, and for
// a new worktree a repository and a branch name.
bool canConfirm(bool hasFacts, const QString& brief, ForkPlacement placement, bool isGitRepo, const QString& branch);

} // namespace orlo::ForkPresentation
