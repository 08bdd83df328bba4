/*
 * Lets the user drag the border between an outline column and its content, and changes the width
 * only on release. The grip turns mouse positions into a clamped landing width, stores its
 * distance from m_width in the owner and has the owner move a thin line there. On release it
 * clears that distance, hides the line and calls commit, which stores the width, lays out the
 * panes and emits the signal. The grip leaves m_width alone until then, so each move is measured
 * from the same start.
 */
#include "Orlo/UI/ProjectPages/PaneResizeHandle.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orlo {

// The grab area: a 1-point separator line in its middle; a drag previews
// and commits through the splitter.
class PaneResizeGrip : public QSplitterHandle {
public:
    PaneResizeGrip(PaneResizeHandle* owner)
        : QSplitterHandle(Qt::Horizontal, owner)
        , m_owner(owner)
    {
        setCursor(Qt::SplitHCursor);
        setObjectName(QStringLiteral("paneResizeHandle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor separator = ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.15);
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), separator);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_startX = event->globalPosition().x();
        m_dragging = true;
        preview(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging)
            preview(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        // Cleared before commit, so a listener of outlineWidthCommitted already finds offset()
        // empty.
        m_owner->m_offset.reset();
        m_owner->showPreview(-1);
        m_owner->commit(int(std::lround(clamped(event))));
    }

private:
    qreal clamped(QMouseEvent* event) const
    {
        const qreal dx = event->globalPosition().x() - m_startX;
        // With a width of 200 and a range of 160 to 560, a drag of -100 gives 100, held at 160.
        // preview then stores an offset of -40.
        return std::min(m_owner->m_maximum, std::max(m_owner->m_minimum, m_owner->m_width + dx));
    }

    void preview(QMouseEvent* event)
    {
        const qreal landing = clamped(event);
        m_owner->m_offset = landing - m_owner->m_width;
        m_owner->showPreview(int(std::lround(landing)));
    }

    PaneResizeHandle* m_owner;
    qreal m_startX = 0;
    bool m_dragging = false;
};

PaneResizeHandle::PaneResizeHandle(QWidget* outline, QWidget* content, qreal width, qreal minimum, qreal maximum,
                                   QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_width(width)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    setChildrenCollapsible(false);
    setOpaqueResize(false);
    setHandleWidth(grabWidth);
    addWidget(outline);
    addWidget(content);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    content->setMinimumWidth(0);
    m_preview = new QWidget(this);
    m_preview->setObjectName(QStringLiteral("resizePreview"));
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preview->setAutoFillBackground(true);
    QPalette look = m_preview->palette();
    look.setColor(QPalette::Window, ChromeColours::systemAccent());
    m_preview->setPalette(look);
    m_preview->hide();
    applyWidth();
}

void PaneResizeHandle::setOutlineWidth(qreal width)
{
    // No signal goes out here: outlineWidthCommitted reports drags, not widths the host sets.
    m_width = width;
    applyWidth();
}

// QSplitter calls this during addWidget, in the constructor's body, where the override is already
// in force.
QSplitterHandle* PaneResizeHandle::createHandle() { return new PaneResizeGrip(this); }

void PaneResizeHandle::showPreview(int position)
{
    // position is where the column's right edge would land; the line stands
    // in the middle of the grab area.
    if (position < 0 || !m_offset) {
        m_preview->hide();
        return;
    }
    // For a width of 200 and an offset of -40, x is 160 + 5 - 1 = 164: a 2-wide line in the middle
    // of the 10 that start at 160.
    const int x = int(std::lround(m_width + *m_offset + grabWidth / 2.0 - 1));
    m_preview->setGeometry(x, 0, 2, height());
    m_preview->raise();
    m_preview->show();
}

void PaneResizeHandle::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    applyWidth();
}

void PaneResizeHandle::commit(int position)
{
    m_width = position;
    applyWidth();
    emit outlineWidthCommitted(m_width);
}

void PaneResizeHandle::applyWidth()
{
    const int column = int(std::lround(m_width));
    // The fixed width keeps the column out of a window resize. The content gets the rest, 590 of
    // 800 beside a column of 200, and not less than 0.
    widget(0)->setFixedWidth(column);
    setSizes({column, std::max(0, width() - column - grabWidth)});
}

} // namespace orlo
