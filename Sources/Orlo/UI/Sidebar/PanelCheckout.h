#pragma once

#include "OrloCore/Git/BranchDiffStat.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QFont;

namespace orlo {

// Where a panel works: the repository's own checkout on a branch, or one of
// its worktrees (with uncommitted changes or not, and its diff against the
// base when known).
struct Checkout {
    enum class Kind { main, worktree };
    Kind kind = Kind::main;
    QString branch;
    bool isDirty = false;
    std::optional<BranchDiffStat> diffStat;

    static Checkout main(const QString& branch) { return {Kind::main, branch, false, std::nullopt}; }
    static Checkout worktree(const QString& branch, bool isDirty, std::optional<BranchDiffStat> diffStat)
    {
        return {Kind::worktree, branch, isDirty, diffStat};
    }
    bool isWorktree() const { return kind == Kind::worktree; }
    bool operator==(const Checkout&) const = default;
};

namespace CheckoutMarkLabel {
// "+12 -3" for a worktree with lines added or removed; none otherwise.
std::optional<QString> diffStat(const Checkout& checkout);
// "Worktree: <slug>[ — uncommitted changes]" or
// "Main checkout: <branch> — shared with every other panel here".
QString help(const Checkout& checkout);
// The mark's label: the branch of the main checkout; a worktree's folder
// slug, " ●" when dirty, and its diff stat when asked for.
QString text(const Checkout& checkout, bool includingDiffStat);
} // namespace CheckoutMarkLabel

// The small mark of a checkout drawn inside rows: a folder or branch glyph,
// the label unless compact, in a thin capsule when fenced.
namespace CheckoutMark {
struct Look {
    bool isCompact = false;
    bool includingDiffStat = true;
    bool isFenced = true;
};
// The width the mark wants, at most maxWidth.
qreal width(const Checkout& checkout, const Look& look, qreal maxWidth);
// Paints the mark right-aligned in box; secondary ink for a dirty worktree,
// tertiary otherwise.
void paint(QPainter& painter, const QRectF& box, const Checkout& checkout, const Look& look, const QColor& primary);
} // namespace CheckoutMark

} // namespace orlo
