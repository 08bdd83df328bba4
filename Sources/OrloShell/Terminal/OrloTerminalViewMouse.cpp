// The terminal view's mouse: selection, links, reporting to the program,
// the wheel, and the context menu.
#include "OrloShell/Terminal/OrloTerminalView.h"

#include "OrloShell/Terminal/TerminalContextMenu.h"
#include "OrloShell/Terminal/TerminalKeymap.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace orlo {

bool OrloTerminalView::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

// Tells whether a mouse event belongs to the program in the terminal instead of to the view.
// Holding Shift turns reporting off for that event, so text can still be selected while the
// program has the mouse.
bool OrloTerminalView::mouseReporting(const QMouseEvent* event) const
{
    return emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier);
}

namespace {

// Gives 0 for buttons the protocol side has no number for here, such as the side buttons;
// mousePressEvent then sends nothing.
int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

} // namespace

void OrloTerminalView::mousePressEvent(QMouseEvent* event)
{
    if (onMouseDown)
        onMouseDown();
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const TerminalPosition position = positionAt(point);

    // Links are tested before reporting, so Ctrl+click opens one even while the program has the
    // mouse. Without a link under the pointer the press goes on as an ordinary one.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (const auto link = emulator().linkAt(position)) {
            requestOpenLink(link->text);
            return;
        }
    }
    // The right button is left out because contextMenuEvent reports it; sending it here too would
    // give the program the click twice.
    if (mouseReporting(event) && event->button() != Qt::RightButton) {
        const int button = buttonNumber(event->button());
        if (button) {
            // Remembered until the release, so moves and the release still reach the program if
            // Shift goes down or the mode changes in between.
            m_mouseButtonDown = button;
            emulator().sendMouseButton(button, true, int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        }
        // Returns for unnumbered buttons too, so no press made while reporting is on starts a
        // selection or a paste.
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty())
            emulator().paste(text);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const qint64 time = QDateTime::currentMSecsSinceEpoch();
    // Quick presses cycle 1, 2, 3 and back to 1, since 3 % 3 + 1 is 1; a fourth fast click
    // therefore starts again with character selection. A pause of the double-click interval or
    // longer resets the count to 1.
    m_clickCount = (time - m_lastClickTime < QApplication::doubleClickInterval()) ? m_clickCount % 3 + 1 : 1;
    m_lastClickTime = time;
    m_selectionMode = m_clickCount == 3 ? TerminalSelectionMode::line
        : m_clickCount == 2             ? TerminalSelectionMode::word
                                        : TerminalSelectionMode::character;
    m_selectionAnchor = position;
    m_selecting = true;
    // A single click only clears and leaves the anchor for a later drag. A double or triple click
    // selects at once, with both ends on the same position and the mode widening it.
    if (m_selectionMode == TerminalSelectionMode::character)
        emulator().clearSelection();
    else
        emulator().setSelection(position, position, m_selectionMode);
}

// Qt delivers the second press of a double click as this event instead of a press. Passing it on
// keeps the click count going and lets the program see that press.
void OrloTerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void OrloTerminalView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    updateHoverLink(point, event->modifiers());
    const TerminalPosition position = positionAt(point);
    // Moves are sent in any mode while a reported button is held, but without one only when the
    // program asked for plain movement.
    if (m_mouseButtonDown || (mouseReporting(event) && emulator().mouseMode() == TerminalMouseMode::move)) {
        emulator().sendMouseMove(int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // A character selection begins only once the pointer leaves the anchor's cell, so a slight
        // shake during a click selects nothing.
        if (position != m_selectionAnchor || m_selectionMode != TerminalSelectionMode::character)
            emulator().setSelection(m_selectionAnchor, position, m_selectionMode);
        // Dragging past the edges scrolls.
        if (point.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
        else if (point.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    }
}

// Ends whichever of the two press states is active: a button reported to the program, or a
// selection made in the view.
void OrloTerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mouseButtonDown) {
        const TerminalPosition position = positionAt(event->position().toPoint());
        emulator().sendMouseButton(m_mouseButtonDown, false, int(position.line - emulator().screenTopLine()), position.column,
                                   event->modifiers());
        m_mouseButtonDown = 0;
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        // The finished selection goes to the clipboard's selection buffer, where middle click
        // reads it; the ordinary clipboard is left alone.
        if (emulator().hasSelection() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(emulator().selectedText(), QClipboard::Selection);
    }
}

void OrloTerminalView::updateHoverLink(const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    std::optional<TerminalLink> link;
    if (modifiers & Qt::ControlModifier)
        link = emulator().linkAt(positionAt(point));
    // Runs on every mouse move, so the cursor and the frame are touched only when the link
    // changes. Without Ctrl the link is empty, which clears an earlier highlight.
    if (link != m_hoverLink) {
        m_hoverLink = link;
        viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
        refreshFrame();
    }
}

void OrloTerminalView::wheelEvent(QWheelEvent* event)
{
    // An ordinary wheel notch is 120 units and gives 3 steps. The division drops the remainder, so
    // 100 units give 2.
    const int steps = event->angleDelta().y() / 40;
    if (steps == 0) {
        event->accept();
        return;
    }
    if (emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier)) {
        const TerminalPosition position = positionAt(event->position().toPoint());
        // The wheel is reported as buttons 4 (up) and 5 (down), one press for each step and no
        // release.
        const int button = steps > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(steps); ++i)
            emulator().sendMouseButton(button, true, int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        event->accept();
        return;
    }
    if (emulator().altScreen()) {
        // Programs on the alternate screen without mouse reporting get arrows.
        for (int i = 0; i < std::abs(steps); ++i)
            emulator().sendKey(steps > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, QString());
        event->accept();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Positive steps mean wheel up, which lowers the value; the scroll bar itself keeps it within
    // its range.
    bar->setValue(bar->value() - steps);
    event->accept();
}

// ---------------------------------------------------------------- context menu

QMenu* OrloTerminalView::buildContextMenu()
{
    return TerminalContextMenu::menu(this, emulator().hasSelection(), bool(onContextAction),
                                     [this](TerminalContextAction action) { performContextAction(action); });
}

void OrloTerminalView::performContextAction(TerminalContextAction action)
{
    switch (action) {
    case TerminalContextAction::copy:
        copy();
        break;
    case TerminalContextAction::paste:
        paste();
        break;
    // These two need the owner of the view to act; with no callback set they do nothing.
    case TerminalContextAction::addSelectionToNext:
    case TerminalContextAction::recordSelectionAsNote:
        if (onContextAction)
            onContextAction(action);
        break;
    }
}

void OrloTerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    // Only a menu request made with the mouse is reported. The keyboard's menu key opens the
    // view's own menu even while the program has the mouse.
    if (emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier)
        && event->reason() == QContextMenuEvent::Mouse) {
        const TerminalPosition position = positionAt(viewport()->mapFrom(this, event->pos()));
        const int row = int(position.line - emulator().screenTopLine());
        // Press and release go out together, as mousePressEvent never recorded the right button
        // and mouseReleaseEvent will not report it.
        emulator().sendMouseButton(3, true, row, position.column, event->modifiers());
        emulator().sendMouseButton(3, false, row, position.column, event->modifiers());
        return;
    }
    QMenu* menu = buildContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace orlo
