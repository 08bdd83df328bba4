#pragma once

#include "OrloShell/Git/BranchDiffStat.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <variant>

namespace orlo {

// Where a panel works: the repository's main checkout (shared by every panel
// there) or a worktree of its own, with its dirty state and, once fetched,
// the size of its branch's changes.
struct Checkout {
    struct Main {
        QString branch;
        bool operator==(const Main&) const = default;
    };
    struct Worktree {
        QString branch;
        bool isDirty = false;
        std::optional<BranchDiffStat> diffStat;
        bool operator==(const Worktree&) const = default;
    };
    std::variant<Main, Worktree> value;

    static Checkout main(QString branch) { return {Main{std::move(branch)}}; }
    static Checkout worktree(QString branch, bool isDirty, std::optional<BranchDiffStat> diffStat)
    {
        return {Worktree{std::move(branch), isDirty, diffStat}};
    }
    bool isWorktree() const { return std::holds_alternative<Worktree>(value); }
    const QString& branch() const;
    bool isDirty() const;
    bool operator==(const Checkout&) const = default;
};

// The checkout chip's texts, shared with the sidebar's rows.
namespace CheckoutMarkLabel {
// The branch of the main checkout; the worktree's folder name, " ●" when
// dirty and, when asked, its diff size. None when compact.
std::optional<QString> text(const Checkout& checkout, bool isCompact, bool includingDiffStat);
// "+12 -3" for a worktree with added or removed lines; none otherwise.
std::optional<QString> diffStat(const Checkout& checkout);
QString help(const Checkout& checkout);
} // namespace CheckoutMarkLabel

// The chip: a folder (main checkout) or branch (worktree) symbol and the
// label, cut at its head when short of room so the end of the name shows.
// Secondary colour for a dirty worktree, tertiary otherwise; optionally inside
// a capsule outline. It gives up room before its neighbours.
class CheckoutMark : public QWidget {
    Q_OBJECT

public:
    CheckoutMark(const Checkout& checkout, bool isCompact, bool includingDiffStat, bool isFenced, QWidget* parent = nullptr);
    void setCheckout(const Checkout& checkout);
    const Checkout& checkout() const { return m_checkout; }
    std::optional<QString> text() const;
    QColor tint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Checkout m_checkout;
    bool m_compact;
    bool m_includingDiffStat;
    bool m_fenced;
};

} // namespace orlo
