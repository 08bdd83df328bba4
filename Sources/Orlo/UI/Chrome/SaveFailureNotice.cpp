/*
 * Shows a red warning label in a view when a save fails and hides it when one succeeds. report()
 * drives it: it sets the text, places the label and raises it above its siblings. With overFoot
 * the label lies over the view's bottom edge and follows its size through an event filter;
 * otherwise its geometry is left alone.
 */
#include "Orlo/UI/Chrome/SaveFailureNotice.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"

#include <QEvent>

#include <algorithm>

namespace orlo {

namespace {

constexpr int inset = 10;

} // namespace

QString SaveFailureNotice::message(const QString& what, const QString& reason)
{
    return QStringLiteral("\u26A0 Couldn't save ") + what + QStringLiteral(": ") + reason;
}

SaveFailureNotice::SaveFailureNotice(QWidget* view, Placement placement) : QLabel(view), m_placement(placement)
{
    setObjectName(QStringLiteral("saveFailureNotice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ChromeColours::red());
    setPalette(p);
    if (placement == Placement::overFoot) {
        // Over whatever the pane shows there.
        setAutoFillBackground(true);
        setMargin(8);
        // Needs a view: this placement cannot work with a null parent.
        view->installEventFilter(this);
    }
    hide();
}

void SaveFailureNotice::report(const Status& saved, const QString& what)
{
    if (saved) {
        hide();
        return;
    }
    // The reason names files and folders: shown as it stands.
    PlainText::setText(this, message(what, saved.reason()));
    // Comes after the text, on which the height depends.
    place();
    show();
    raise();
}

bool SaveFailureNotice::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden notice is not moved; report() places it before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void SaveFailureNotice::place()
{
    if (m_placement != Placement::overFoot)
        return;
    const QWidget* view = parentWidget();
    const int width = std::max(0, view->width() - 2 * inset);
    // Wrapped text needs its height worked out for this width, with the size hint as fallback. In
    // a view of 400 by 300, a height of 40 puts the label at 10, 250 with width 380.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(inset, std::max(0, view->height() - height - inset), width, height);
}

} // namespace orlo
