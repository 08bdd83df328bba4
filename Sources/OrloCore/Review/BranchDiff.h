#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// One line of a hunk, without its marker character.
struct DiffLine {
    enum class Kind { context, added, removed };
    Kind kind = Kind::context;
    QString text;
    bool operator==(const DiffLine&) const = default;
};

struct DiffHunk {
    // The whole "@@" line as in the patch.
    QString header;
    QList<DiffLine> lines;

    // The start line of the old and of the new side read from the header; none
    // when the header gives none.
    std::optional<qint64> oldStartLine() const;
    std::optional<qint64> newStartLine() const;

    bool operator==(const DiffHunk&) const = default;
};

// The diff of one file of a unified patch as git prints it.
struct DiffFile {
    enum class Status { added, modified, deleted, renamed, binary, untracked };

    // Relative to the repository (the new side's when there is one); the identity.
    QString path;
    // The path before a rename.
    std::optional<QString> oldPath;
    Status status = Status::modified;
    // Lines of all hunks, counted in full even where lines were dropped.
    qint64 added = 0;
    qint64 removed = 0;
    QList<DiffHunk> hunks;
    // At least one hunk line was dropped for the per-file cap.
    bool truncated = false;
    // The file could not be read: shown by its name alone.
    bool unreadable = false;

    DiffFile with(Status newStatus) const;
    // The number of lines of all hunks (as kept).
    qint64 lineCount() const;

    bool operator==(const DiffFile&) const = default;
};

// "added", "modified", "deleted", "renamed", "binary", "untracked".
QString diffFileStatusText(DiffFile::Status status);

struct BranchDiffSummary {
    qint64 fileCount = 0;
    qint64 added = 0;
    qint64 removed = 0;
    bool operator==(const BranchDiffSummary&) const = default;
};

namespace BranchDiff {

// Hunk lines kept per file.
inline constexpr qint64 defaultMaxLinesPerFile = 2000;

// The files of a patch printed by `git diff`, in patch order. Each file keeps at
// most maxLinesPerFile hunk lines while its counts stay exact. A line the
// parser does not understand fails the whole patch, saying which: one
// before the first file, one in a file's header that git does not write
// there, a hunk header without counts, or a line past what its hunk's
// header promises. A hunk may end early (a patch read only in part).
Result<QList<DiffFile>> parse(const QString& patch, qint64 maxLinesPerFile = defaultMaxLinesPerFile);
BranchDiffSummary summary(const QList<DiffFile>& files);

} // namespace BranchDiff

// Which files a long review page shows expanded at first.
namespace DiffDisclosure {

inline constexpr qint64 defaultBudget = 400;

// The first file always; then files in order while the running total of lines
// stays within the budget. Indices into files.
QSet<qsizetype> expanded(const QList<DiffFile>& files, qint64 budget = defaultBudget);

} // namespace DiffDisclosure

// Side-by-side rows of a hunk: runs of removed lines paired with the added
// lines that follow them, context lines on both sides.
namespace DiffPairing {

struct Row {
    std::optional<DiffLine> base;
    std::optional<DiffLine> branch;
    std::optional<qint64> baseNumber;
    std::optional<qint64> branchNumber;
    bool operator==(const Row&) const = default;
};

QList<Row> rows(const DiffHunk& hunk);

} // namespace DiffPairing

// A few rows around one line of a file, for a finding.
namespace DiffZoom {

inline constexpr qint64 defaultContext = 6;

// The rows of the hunk that holds the focus: the first row whose new-side
// number is `line`, or with no line the first row with a new side; `context`
// rows on each side, never crossing into another hunk. None without a focus.
std::optional<QList<DiffPairing::Row>> excerpt(const DiffFile& file, std::optional<qint64> line,
                                               qint64 context = defaultContext);

} // namespace DiffZoom

} // namespace orlo
