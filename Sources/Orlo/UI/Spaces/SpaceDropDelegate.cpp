/*
 * Turns a view into a drop target for spaces and starts the drags that such targets accept. The
 * delegate filters the view's events: while a text drag is over it, onHover hears which side it
 * would land on, and leaving or dropping calls onExit. A text drop then reaches onMove on a later
 * turn of the event loop, with the dragged id, this view's id and the side. startDrag is the other
 * end, putting a space's id into the drag as plain text.
 */
#include "Orlo/UI/Spaces/SpaceDropDelegate.h"

#include "OrloCore/Models/SpaceDraft.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace orlo {

SpaceDropDelegate::SpaceDropDelegate(QWidget* view, QString targetId, Axis axis)
    : QObject(view)
    , m_view(view)
    , m_targetId(std::move(targetId))
    , m_axis(axis)
{
    // The view is also the delegate's parent, so the two are destroyed together.
    view->setAcceptDrops(true);
    view->installEventFilter(this);
}

bool SpaceDropDelegate::placesBefore(const QPointF& position) const
{
    if (!m_view)
        return false;
    const bool vertical = m_axis == Axis::vertical;
    return SpaceReorder::placesBefore(vertical ? position.y() : position.x(), vertical ? m_view->height() : m_view->width());
}

bool SpaceDropDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasText()) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        if (onHover)
            onHover(placesBefore(drag->position()));
        return true;
    }
    case QEvent::DragLeave:
        if (onExit)
            onExit();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool before = placesBefore(drop->position());
        // Qt sends no DragLeave after a drop, so the hover state has to be ended here too, even
        // for a drop that is refused.
        if (onExit)
            onExit();
        if (!drop->mimeData()->hasText()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // The move happens on the next turn, after the drag has ended.
        QTimer::singleShot(0, this, [this, text = drop->mimeData()->text(), before] {
            // The text and the side were captured at the drop, as the event is gone by now. The
            // delegate is the timer's context, so if it is destroyed first this never runs.
            if (onMove)
                onMove(text, m_targetId, before);
        });
        return true;
    }
    default:
        return false;
    }
}

// Returns only once the drag has ended, since exec runs it to completion. The drag takes ownership
// of the mime data, and Qt deletes the drag itself.
void SpaceDropDelegate::startDrag(QWidget* source, const QString& spaceId, const QString& name)
{
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setText(spaceId);
    drag->setMimeData(mime);
    QFont font = source->font();
    font.setPointSizeF(font.pointSizeF() * 1.0);
    font.setBold(true);
    const QFontMetrics metrics(font);
    QPixmap preview(metrics.horizontalAdvance(name) + 12, metrics.height() + 12);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setFont(font);
    painter.setPen(source->palette().color(QPalette::WindowText));
    painter.drawText(preview.rect(), Qt::AlignCenter, name);
    // The painter must let go of the pixmap before the drag takes its copy.
    painter.end();
    drag->setPixmap(preview);
    drag->exec(Qt::MoveAction);
}

} // namespace orlo
