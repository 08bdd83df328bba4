/*
 * Carries a panel's id from a dragged row to whatever target it is dropped on. The source side
 * packs the id into text, runs the drag and counts it as running until it ends; the drop side is
 * an event filter that passes a widget's drag events to a delegate of callbacks. The count is
 * shared by the whole process, and every change to it goes through a Scope.
 */
#include "Orlo/UI/Sidebar/PanelDrag.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace orlo {

namespace {

// A count rather than a flag, so that one scope ending inside another does not report the drag as
// over.
int g_dragDepth = 0;

} // namespace

namespace PanelDrag {

QString payload(const QString& panelId)
{
    return QLatin1String(prefix) + panelId;
}

std::optional<QString> panelId(const QString& text)
{
    const QLatin1String head(prefix);
    // "orlo-panel:7" gives "7"; the bare prefix is refused by the size test, so a returned id is
    // never empty.
    if (!text.startsWith(head) || text.size() == head.size())
        return std::nullopt;
    return text.mid(head.size());
}

bool isDraggingPanel()
{
    return g_dragDepth > 0;
}

Scope::Scope(const QString&)
{
    ++g_dragDepth;
}

Scope::~Scope()
{
    --g_dragDepth;
}

Qt::DropAction start(QWidget* source, const QString& panelId, const QPixmap& preview)
{
    auto* drag = new QDrag(source);
    auto* data = new QMimeData;
    data->setText(payload(panelId));
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    if (!preview.isNull())
        drag->setPixmap(preview);
    // Has to outlive exec, which returns only when the drag is over; its destructor then lowers
    // the count.
    Scope scope(panelId);
    return drag->exec(Qt::MoveAction);
}

} // namespace PanelDrag

bool PanelDropDelegate::validates(const QMimeData* data)
{
    return data && data->hasText();
}

void PanelDropDelegate::entered() const
{
    if (onTargeted)
        onTargeted(true);
}

void PanelDropDelegate::exited() const
{
    if (onTargeted)
        onTargeted(false);
}

bool PanelDropDelegate::performDrop(const QMimeData* data) const
{
    // Comes first because a drop ends the drag without a leave event, and the highlight must go
    // even when the drop is refused.
    exited();
    if (!validates(data))
        return false;
    const std::optional<QString> id = PanelDrag::panelId(data->text());
    // Text that is no panel payload still counts as taken, but nothing is called.
    if (id && onDrop) {
        // The callback and the id are copied into the queued call, so it does not depend on this
        // delegate still existing when it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [drop = onDrop, id = *id] { drop(id); }, Qt::QueuedConnection);
    }
    return true;
}

PanelDropTarget::PanelDropTarget(QWidget* widget, PanelDropDelegate delegate)
    : QObject(widget)
    , m_delegate(std::move(delegate))
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool PanelDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!PanelDropDelegate::validates(enter->mimeData())) {
            enter->ignore();
            return true;
        }
        enter->setDropAction(Qt::MoveAction);
        enter->accept();
        m_delegate.entered();
        return true;
    }
    // Accepted without another look at the data, since moves follow an enter that was accepted.
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        move->setDropAction(Qt::MoveAction);
        move->accept();
        return true;
    }
    case QEvent::DragLeave:
        m_delegate.exited();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (m_delegate.performDrop(drop->mimeData())) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace orlo
