#pragma once

#include <QSplitter>
#include <QSplitterHandle>

#include <optional>

class QWidget;

namespace orlo {

// A page's outline column beside its content, parted by a border the user
// drags sideways. While a drag lasts the column keeps its size and an accent
// line shows where the border will land, stopping at the ends of the range;
// the release commits the width in one step. The host keeps the width: it
// sets it with setOutlineWidth and hears each committed one.
class PaneResizeHandle : public QSplitter {
    Q_OBJECT

public:
    static constexpr int grabWidth = 10;

    PaneResizeHandle(QWidget* outline, QWidget* content, qreal width, qreal minimum, qreal maximum,
                     QWidget* parent = nullptr);

    qreal outlineWidth() const { return m_width; }
    void setOutlineWidth(qreal width);
    qreal minimum() const { return m_minimum; }
    qreal maximum() const { return m_maximum; }
    // Where the accent line stands from the border during a drag; none when idle.
    std::optional<qreal> offset() const { return m_offset; }
    // The splitter's one handle (the 10-point grab area).
    QSplitterHandle* grabArea() const { return handle(1); }

signals:
    // A drag ended with this width, clamped into the range.
    void outlineWidthCommitted(qreal width);

protected:
    QSplitterHandle* createHandle() override;
    void showPreview(int position);
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PaneResizeGrip;
    void commit(int position);
    void applyWidth();

    qreal m_width;
    qreal m_minimum;
    qreal m_maximum;
    std::optional<qreal> m_offset;
    QWidget* m_preview = nullptr;
};

} // namespace orlo
