#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QString>

namespace orlo {

// Where the files of a second-opinion review of one repository and branch live:
// the kept findings and synthesis files under the support folder, and the
// hand-off folder and files the reviewing agents write into under Orlo's
// private temporary folder. Names carry a hash of the repository path and one
// of the branch, so no two repositories or branches share a file ("my_app" and
// "my.app", "Feature/X" and "feature-x" are apart). Pure functions over paths.
namespace ReviewFindingsPaths {

// The repository's name part: 32 hexadecimal digits of the SHA-256 of its path
// (a final "/" dropped).
QString repositoryKey(const QString& repoPath);
// The branch's name part: 32 hexadecimal digits of the SHA-256 of its name.
QString branchKey(const QString& branch);

// <support>/review/<repository key>
QString directory(const QString& supportDir, const QString& repoPath);
// <directory>/<branch key>.json: the kept findings file.
QString file(const QString& supportDir, const QString& repoPath, const QString& branch);
// <directory>/<branch key>-synthesis.md
QString synthesis(const QString& supportDir, const QString& repoPath, const QString& branch);
// <tmp>/orlo-review-<repository key>-<branch key>
QString handoffDirectory(const QString& tmpDir, const QString& repoPath, const QString& branch);
// <hand-off folder>/findings.json
QString handoff(const QString& tmpDir, const QString& repoPath, const QString& branch);
// <tmp>/orlo-synthesis-<repository key>-<branch key>.md
QString synthesisHandoff(const QString& tmpDir, const QString& repoPath, const QString& branch);

// Creates the hand-off folder (mode 0700, refusing a symbolic link in its
// place) under the given private temporary folder and returns its path.
Result<QString> prepareHandoffDirectory(const QString& tmpDir, const QString& repoPath, const QString& branch);

} // namespace ReviewFindingsPaths

} // namespace orlo
