#pragma once

#include "OrloCore/Review/BranchDiff.h"
#include "OrloCore/Review/DiffLayout.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// A branch's changes as one page: a summary line, then one collapsible section
// per file with its hunks, one column of lines or base and branch side by
// side. File sections have the ids "qf-<file>", lines with a branch-side
// number "ql-<file>-<line>" in both layouts; every path, header and line is
// escaped. The page carries the review bridge script. Pure.
class ReviewHTML {
public:
    ReviewHTML() = delete;

    // Diff lines that start open, counted over the files in order.
    static constexpr qint64 disclosureBudget = 400;

    // The id of the section of the file at that index of the list given.
    static QString fileAnchor(qsizetype index);

    // root: the checkout's absolute path, for the links that open a file.
    static QString page(const QList<DiffFile>& files, const QString& baseLabel, const QString& root, DiffLayout layout);
    static QString emptyPage(const QString& baseLabel);
    // message: why the diff could not be read, shown verbatim.
    static QString errorPage(const QString& message);
};

} // namespace orlo
