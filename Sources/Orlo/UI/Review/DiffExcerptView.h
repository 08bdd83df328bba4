#pragma once

#include "OrloCore/Review/BranchDiff.h"

#include <QWidget>

class QGridLayout;
class QLabel;

namespace orlo {

// A few rows of a diff side by side, base on the left and branch on the right:
// removed lines red on the left, added lines green on the right, the empty
// side of an unpaired line faint grey.
class DiffExcerptView : public QWidget {
    Q_OBJECT

public:
    explicit DiffExcerptView(const QList<DiffPairing::Row>& rows, QWidget* parent = nullptr);
    const QList<DiffPairing::Row>& rows() const { return m_rows; }
    // Shows other rows in the widgets of those shown before (a walk shows a
    // new excerpt at every decision), as a new view of them would.
    void setRows(const QList<DiffPairing::Row>& rows);
    // Makes, hidden, the widgets of rows up to count, so that showing that
    // many rows later makes none.
    void reserveRows(qsizetype count);

    // The tint behind one half of a row.
    static QColor tint(const std::optional<DiffLine>& line, bool branchHalf, const QPalette& palette);

    // What the zoom of a finding shows: the excerpt around its line, or why
    // there is none ("That line is not in this diff ..." when the file is in
    // it, "<path> is not in this diff ..." when it is not).
    struct Zoom {
        std::optional<QList<DiffPairing::Row>> rows;
        QString message;
    };
    static Zoom zoom(const QList<DiffFile>& files, const QString& path, std::optional<qint64> line);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A theme switch: the rows' colours are tones of this view's palette.
    void changeEvent(QEvent* event) override;

private:
    class Line;
    // One half of a row: its tinted cell, line number and text.
    struct Half {
        QWidget* cell = nullptr;
        QLabel* number = nullptr;
        Line* text = nullptr;
        QColor tint;
        // The kind of line shown, none for the empty side; it is tinted again
        // after a theme switch.
        std::optional<DiffLine::Kind> kind;
        bool branchHalf = false;
    };
    struct Made {
        Half base;
        QWidget* divider = nullptr;
        Half branch;
        bool hidden = false;
    };
    Made& makeRow();
    Half makeHalf();
    void showHalf(Half& half, const std::optional<DiffLine>& line, std::optional<qint64> number, bool branchHalf);
    // The row's divider and numbers in this view's palette, its cells tinted.
    void colourRow(Made& made);
    void tintHalf(Half& half);

    QList<DiffPairing::Row> m_rows;
    QGridLayout* m_grid;
    // The rows' widgets, those past the rows shown hidden.
    QList<Made> m_made;
};

} // namespace orlo
