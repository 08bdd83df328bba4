#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace orlo {

// Makes a space's view a drop target for a dragged space: a plain-text drag
// (a space's id) is judged before or after by which half of the view it is
// over, along the axis. The drop's text reaches onMove on the next turn of the
// event loop; text that is no space's id is the owner's to ignore.
class SpaceDropDelegate : public QObject {
    Q_OBJECT

public:
    enum class Axis { horizontal, vertical };

    std::function<void(bool placeBefore)> onHover;
    std::function<void()> onExit;
    std::function<void(const QString& draggedId, const QString& targetId, bool placeBefore)> onMove;

    // Installs itself on the view, which it accepts drops for.
    SpaceDropDelegate(QWidget* view, QString targetId, Axis axis);

    QString targetId() const { return m_targetId; }
    // Before the middle of the view counts as before; the middle as after.
    bool placesBefore(const QPointF& position) const;

    // The plain-text drag of a space, for a view whose press starts one.
    static void startDrag(QWidget* source, const QString& spaceId, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    QString m_targetId;
    Axis m_axis;
};

} // namespace orlo
