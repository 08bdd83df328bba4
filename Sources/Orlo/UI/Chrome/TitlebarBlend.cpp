/*
 * Hides the background widgets of title strips, found by object name in the anchor's window and in
 * a separate full-screen window, and hides them again when they reappear. The constructor defers
 * to attach, which finds the window, starts listening for its state changes and for theme changes,
 * and runs the first blend. Each blend rebuilds the list of watched backgrounds, and the event
 * filter serves both that list and the window itself.
 */
#include "Orlo/UI/Chrome/TitlebarBlend.h"

#include "OrloShell/Terminal/TerminalTheme.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace orlo {

FullScreenTitlebarBlend::FullScreenTitlebarBlend(QWidget* anchor)
    : QObject(anchor)
    , m_anchor(anchor)
{
    // The anchor may still have no parent while it is being constructed, and window() would then
    // answer the anchor itself; one turn of the event loop gives it time to be placed.
    QTimer::singleShot(0, this, &FullScreenTitlebarBlend::attach);
}

void FullScreenTitlebarBlend::attach()
{
    if (!m_anchor || !m_anchor->window() || m_anchor->window() == m_anchor)
        return; // never in a window: the bridge does nothing for good
    m_window = m_anchor->window();
    m_window->installEventFilter(this);
    connect(TerminalThemeNotifier::instance(), &TerminalThemeNotifier::didChange, this, [this] {
        blend();
        blendRepeatedly();
    });
    blend();
    blendRepeatedly();
}

QWidget* FullScreenTitlebarBlend::descend(QWidget* root)
{
    if (!root)
        return nullptr;
    if (root->objectName() == titlebarName)
        return root;
    for (QObject* child : root->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (QWidget* found = descend(widget))
                return found;
        }
    }
    return nullptr;
}

QWidget* FullScreenTitlebarBlend::fullScreenTitlebar()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != fullScreenWindowName)
            continue;
        if (QWidget* found = descend(window))
            return found;
    }
    return nullptr;
}

QList<QWidget*> FullScreenTitlebarBlend::hiddenBackgrounds() const
{
    QList<QWidget*> widgets;
    for (const QPointer<QWidget>& w : m_reHiding) {
        if (w)
            widgets.append(w);
    }
    return widgets;
}

void FullScreenTitlebarBlend::blend()
{
    // Start from nothing: a background that has since been renamed or moved out of a strip must no
    // longer be watched, and one still in place is added again below.
    for (const QPointer<QWidget>& w : std::as_const(m_reHiding)) {
        if (w)
            w->removeEventFilter(this);
    }
    m_reHiding.clear();
    QList<QWidget*> titlebars;
    if (m_window) {
        if (QWidget* own = descend(m_window))
            titlebars.append(own);
    }
    if (QWidget* fullScreen = fullScreenTitlebar())
        titlebars.append(fullScreen);
    for (QWidget* titlebar : titlebars) {
        // Only its direct children paint the background.
        for (QObject* child : titlebar->children()) {
            auto* background = qobject_cast<QWidget*>(child);
            if (!background || background->objectName() != backgroundName)
                continue;
            background->hide();
            background->installEventFilter(this);
            m_reHiding.append(background);
        }
    }
}

void FullScreenTitlebarBlend::blendRepeatedly()
{
    QPointer<FullScreenTitlebarBlend> self(this);
    for (int delay : {100, 500, 1500}) {
        QTimer::singleShot(delay, this, [self] {
            if (self)
                self->blend();
        });
    }
}

bool FullScreenTitlebarBlend::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowFullScreen;
        const bool is = m_window->windowState() & Qt::WindowFullScreen;
        // Other state changes, such as maximizing, leave the full-screen bit equal on both sides
        // and start no blend.
        if (was != is) {
            blend();
            blendRepeatedly();
        }
        return false;
    }
    if (event->type() == QEvent::Show) {
        // A background shown again is hidden again at once.
        auto* widget = qobject_cast<QWidget*>(watched);
        // The window passes through this filter too, so without the name check its own Show event
        // would hide it.
        if (widget && widget->objectName() == backgroundName)
            QTimer::singleShot(0, widget, [widget] { widget->hide(); });
    }
    return false;
}

} // namespace orlo
