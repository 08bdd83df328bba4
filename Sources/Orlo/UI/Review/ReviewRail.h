#pragma once

#include "OrloCore/Review/BranchDiff.h"
#include "OrloCore/Review/ReviewProgress.h"

#include <QListView>

#include <functional>

namespace orlo {

class ReviewRailModel;

// The narrow list of a review's files beside its diff: per file a read-state
// glyph (a click marks it read or takes the mark away) and the file's name (a
// click shows the file in the diff). Rows are painted, not built, so a long
// list redraws only what is on screen.
class ReviewRail : public QListView {
    Q_OBJECT

public:
    explicit ReviewRail(QWidget* parent = nullptr);

    void setFiles(const QList<DiffFile>& files);
    const QList<DiffFile>& files() const;
    // The read state of each file; asked for on every redraw.
    void setState(std::function<ReviewProgress::FileState(const DiffFile&)> state);
    // Redraws the glyphs (the states changed).
    void refreshStates();

    std::function<void(const DiffFile&)> onJump;
    std::function<void(const DiffFile&)> onToggleSeen;

    // The last component of the path ("setup.md" of "docs/guide/setup.md").
    static QString name(const QString& path);
    // The glyph's symbol, colour role and tooltip for a state.
    static QString glyphSymbol(ReviewProgress::FileState state);
    static QString glyphTooltip(ReviewProgress::FileState state);
    // Where a row's glyph and name take clicks.
    QRect glyphRect(int row) const;
    QRect nameRect(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class ReviewRailDelegate;
    ReviewRailModel* m_model;
};

} // namespace orlo
