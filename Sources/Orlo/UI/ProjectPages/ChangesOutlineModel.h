#pragma once

#include "OrloCore/Git/WorkingTreeStatus.h"
#include "OrloShell/Git/ChangesFacts.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <optional>

namespace orlo {

// One line of the changes page's outline. The outline is one flat list, so a
// checkout with 40,000 changed files is 40,000 rows of a model drawn by one
// delegate, never a widget per row.
struct ChangesRow {
    enum class Kind {
        notARepository, // "Not a git repository"
        checkout, // a checkout's header
        errorBanner, // the last failed git action of the checkout
        loading, // the checkout's status is not read yet
        sectionHeader, // "Will commit (n)" or "Not included (n)" with its action
        change, // one changed file
        commitBox, // the message editor and the commit button (a widget over the row)
        noChanges, // "No changes"
        commitsHeader, // "Recent commits"
        commit, // one recent commit
    };
    Kind kind = Kind::checkout;
    QString checkoutPath;
    // checkout
    WorktreeEntry checkout;
    bool expanded = false;
    int count = 0;
    QString subtitle;
    bool merged = false;
    std::optional<QDateTime> lastDate;
    // errorBanner, sectionHeader (title), noChanges
    QString text;
    // sectionHeader
    QString action;
    bool stagedSection = false;
    // change
    ChangeEntry change;
    std::optional<CheckoutAttribution> attribution;
    bool selected = false;
    // commit
    RecentCommit commit;
    // the checkout's staging or commit is running
    bool busy = false;
};

// The word a conflicted file's row shows: "Conflict".
QString conflictWord();

// The checkout subtitle: none for the main checkout, "Merged into <branch>"
// for a merged branch, else how many commits it is ahead.
QString checkoutSubtitle(bool isMain, bool isMerged, const std::optional<QString>& mainBranch,
                         const std::optional<qint64>& ahead);

// What the outline knows of one checkout while it is drawn.
struct ChangesCheckoutFacts {
    WorktreeEntry checkout;
    bool expanded = false;
    bool busy = false;
    int count = 0;
    QString subtitle;
    bool merged = false;
    std::optional<QDateTime> lastDate;
    std::optional<WorkingTreeStatus> status; // none while not read yet
    QHash<QString, CheckoutAttribution> attributions;
    QList<RecentCommit> commits;
    std::optional<QString> error;
};

// One line of the outline as the model keeps it: a kind and where its data
// lies (a checkout, and an entry of its status or commits). The full row is
// made only for the lines drawn.
struct ChangesLine {
    ChangesRow::Kind kind = ChangesRow::Kind::checkout;
    int checkout = -1;
    int index = -1; // the change of its side, or the commit
    bool staged = false; // the side of a change or a section
};

class ChangesOutlineModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void set(QList<ChangesCheckoutFacts> checkouts, QList<ChangesLine> lines, std::optional<QString> selectedCheckout,
             std::optional<QString> selectedEntry);
    const QList<ChangesLine>& lines() const { return m_lines; }
    // The full row of a line; none outside the list.
    std::optional<ChangesRow> row(int index) const;
    // Every row made in full (for tests and small outlines).
    QList<ChangesRow> rows() const;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ChangesCheckoutFacts> m_checkouts;
    QList<ChangesLine> m_lines;
    std::optional<QString> m_selectedCheckout;
    std::optional<QString> m_selectedEntry;
};

// Draws the outline's rows and names the parts of a row that take clicks.
class ChangesRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { none, row, checkBox, chip, action, dismiss };

    using QStyledItemDelegate::QStyledItemDelegate;

    static int height(const ChangesRow& row);
    // The part of a row (drawn in rect) at a point.
    static Part partAt(const ChangesRow& row, const QRect& rect, const QPoint& point, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlo
