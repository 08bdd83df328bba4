#include "BridgeBrowser.h"

#include "ChromiumJar.h"
#include "X11WindowFinder.h"

#include <QEvent>
#include <QFocusEvent>
#include <QJsonObject>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <utility>

// The page's window in the application's view: found among chromium's
// windows, held in a container in the panel's view, sized with it,
// hidden under a cover and taken anew when the application's window is made
// anew.

namespace orlo {

void BridgeBrowser::lookForWindow()
{
    if (m_windowFound || !m_jar->pid())
        return;
    // A popup's window is the shown one that none of the bridge's own pages
    // made (by the time the popup is known its window may exist already).
    const std::optional<uint32_t> window = m_adopted ? X11WindowFinder::findShown(m_jar->pid(), tokenPrefix(), m_skipWindows)
                                                     : X11WindowFinder::find(m_jar->pid(), m_token);
    if (window) {
        m_windowSearch.stop();
        X11WindowFinder::stopAwaiting(this);
        embed(*window);
        return;
    }
    // Ten seconds without a window: the page runs on, unseen.
    if (++m_windowSearchTicks > 400) {
        m_windowSearch.stop();
        X11WindowFinder::stopAwaiting(this);
    }
}

// Until its window is found, the page's window taking the keyboard as it
// shows gives it back to the application at once.
void BridgeBrowser::awaitWindow()
{
    X11WindowFinder::awaitWindow(this, [this] { return m_jar ? m_jar->pid() : 0; });
}

void BridgeBrowser::embed(uint32_t window)
{
    m_windowFound = true;
    if (!m_parent)
        return;
    if (!takeWindow(window))
        return;
    resize();
    showContainer();
    watchPlace();
    // A chromium window takes the keyboard as it shows and loads; the
    // application's window keeps it until the user clicks into the page.
    X11WindowFinder::guardFocus(window, m_parent);
    m_guardedWindow = window;
    X11WindowFinder::focus(uint32_t(m_parent->window()->winId()));
    measureChrome();
    becomeLive();
}

void BridgeBrowser::watchPlace()
{
    if (!m_placeCheck.isActive()) {
        m_placeCheck.setInterval(250);
        connect(&m_placeCheck, &QTimer::timeout, this, &BridgeBrowser::keepInPlace, Qt::UniqueConnection);
    }
    // A window manager that framed the window as it first showed lets it go
    // (and sizes it as it was) some time after it was taken in.
    m_placeChecksLeft = 20;
    m_placeCheck.start();
    keepInPlace();
}

void BridgeBrowser::keepInPlace()
{
    if (--m_placeChecksLeft <= 0)
        m_placeCheck.stop();
    if (!m_container || !m_guardedWindow || !m_container->isVisible())
        return;
    const std::optional<QRect> placed = X11WindowFinder::placeOnScreen(m_guardedWindow);
    const qreal ratio = m_container->devicePixelRatioF();
    const QRect wanted(m_container->mapToGlobal(QPoint(0, 0)) * ratio, m_container->size() * ratio);
    if (!placed || *placed == wanted) {
        m_misplaced = 0;
        return;
    }
    if (++m_misplaced == 1) {
        // The container's own geometry is unchanged: it is told of its size
        // again, and lays its window anew.
        QResizeEvent event(m_container->size(), m_container->size());
        QCoreApplication::sendEvent(m_container, &event);
        return;
    }
    // Still elsewhere: the window left the container (a window manager let
    // it go onto the screen, at its own size). It is taken in anew.
    m_misplaced = 0;
    if (m_foreign) {
        m_foreign->hide();
        m_foreign->setParent(nullptr);
    }
    delete m_container.data();
    reembed();
    if (m_placeChecksLeft <= 0)
        watchPlace();
}

void BridgeBrowser::measureChrome(int remeasures)
{
    // A window of its own context, and a popup's, has the browser's tab strip
    // and toolbar above the page; they stay outside the view.
    if ((!m_pinnedOrigin && !m_adopted) || !m_windowFound || m_privateSession.isEmpty() || !m_jar)
        return;
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Runtime.evaluate"),
                {{QStringLiteral("expression"), QStringLiteral("window.outerHeight - window.innerHeight")},
                 {QStringLiteral("returnByValue"), true}},
                m_privateSession, [self, remeasures](const QJsonObject& result, const QJsonObject&) {
                    if (!self)
                        return;
                    const int chromeTop = qMax(0, result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toInt());
                    if (chromeTop == self->m_chromeTop)
                        return;
                    self->m_chromeTop = chromeTop;
                    self->resize();
                    // Taken while chromium was still fitting its window to a
                    // new size, the two heights disagree (a popup opened at
                    // its own size read 267 for a toolbar of 80, and the
                    // page's top stayed out of sight): the window is measured
                    // again, resized as it is now, until two readings agree.
                    if (remeasures > 0)
                        QTimer::singleShot(200, self, [self, remeasures] {
                            if (self)
                                self->measureChrome(remeasures - 1);
                        });
                });
}

void BridgeBrowser::resize()
{
    if (!m_container || !m_parent)
        return;
    const QRect area = m_parent->rect();
    m_container->setGeometry(QRect(QPoint(0, -m_chromeTop), QSize(area.width(), area.height() + m_chromeTop)));
    if (m_zoom < 1 && area.size() != m_zoomedSize)
        applyZoom();
}

// The page's window, held in a container in the panel's view.
bool BridgeBrowser::takeWindow(uint32_t window)
{
    m_foreign = QWindow::fromWinId(window);
    if (!m_foreign)
        return false;
    m_foreign->installEventFilter(this);
    m_container = QWidget::createWindowContainer(m_foreign, m_parent);
    m_container->setFocusPolicy(Qt::NoFocus);
    return true;
}

void BridgeBrowser::reembed()
{
    if (m_container || !m_guardedWindow || !m_parent || m_finished)
        return;
    // The old container destroyed the native window of the page's QWindow as
    // it went (a QWindow made anew would be a window of the application's
    // own): the page's window is taken anew by its id.
    if (m_foreign) {
        m_foreign->removeEventFilter(this);
        delete m_foreign.data();
    }
    if (!takeWindow(m_guardedWindow))
        return;
    // It shows as a page does when a cover lifts: at once, or when the
    // break whose web view made the window anew closes.
    m_covered = true;
    showContainer();
}

// The page's window sits above everything the application draws in its
// window: while the window says it is covered (the sky view, the key map, a
// break over it), the page is hidden. Chromium draws a page again when its
// window is shown (one moved out of sight and back stayed undrawn).
void BridgeBrowser::showContainer()
{
    if (!m_container || !m_parent)
        return;
    QWidget* window = m_parent->window();
    if (window != m_coverWatched) {
        if (m_coverWatched)
            m_coverWatched->removeEventFilter(this);
        m_coverWatched = window;
        window->installEventFilter(this);
    }
    const bool covered = window->property(ORLO_CEF_COVERED_PROPERTY).toBool();
    resize();
    if (covered) {
        m_covered = true;
        m_container->hide();
        return;
    }
    const bool wasCovered = std::exchange(m_covered, false);
    m_container->show();
    // Chromium lost the keyboard unseen as its window went, and would take a
    // click for one into a page that has it: the page has the keyboard for a
    // moment and gives it back to the application, so that a click into it
    // takes the keyboard again.
    if (wasCovered && m_guardedWindow) {
        X11WindowFinder::focusPage(m_guardedWindow);
        X11WindowFinder::focus(uint32_t(m_parent->window()->winId()));
    }
}

bool BridgeBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_coverWatched && event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == ORLO_CEF_COVERED_PROPERTY)
        showContainer();
    // The application's window is made anew (as when a view drawn with
    // OpenGL joins it), and its native windows go with the old one: the
    // page's window leaves it first and comes back into the new one, in a new
    // container (Qt's keeps no window that left it, and would crash on it).
    if (watched == m_foreign && event->type() == QEvent::PlatformSurface && m_container && m_parent
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed
        && !m_parent->window()->testAttribute(Qt::WA_WState_Created)) {
        m_foreign->hide();
        m_foreign->setParent(nullptr);
        delete m_container.data();
        QTimer::singleShot(0, this, &BridgeBrowser::reembed);
    }
    if (watched == m_parent && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        resize();
    if (watched == m_parent && event->type() == QEvent::Show && m_container)
        watchPlace();
    // The application gives its view the focus (a closed find bar): the
    // keyboard goes into the page.
    if (watched == m_parent && event->type() == QEvent::FocusIn && m_guardedWindow
        && static_cast<QFocusEvent*>(event)->reason() == Qt::OtherFocusReason)
        X11WindowFinder::focusPage(m_guardedWindow);
    return QObject::eventFilter(watched, event);
}

} // namespace orlo
