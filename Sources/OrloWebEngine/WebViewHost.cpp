#include "OrloWebEngine/WebViewHost.h"

#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

namespace orlo {

namespace {

void fill(QWidget* widget, QWidget* child)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

} // namespace

WebViewHost::WebViewHost(QWebEngineView* view, QWidget* parent)
    : QWidget(parent), m_surface(new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)), m_view(view)
{
    m_surface->setObjectName(QStringLiteral("webViewSurface"));
    fill(m_surface, view);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    // The engine adds its surface as a child of the view when it first
    // shows a page.
    view->installEventFilter(this);
    for (QObject* child : view->children()) {
        if (child->isWidgetType()) {
            embed();
            break;
        }
    }
}

WebViewHost::~WebViewHost()
{
    // The surface's window goes with the surface; the container, which
    // would delete it too, then holds nothing.
    delete m_surface;
}

bool WebViewHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ChildPolished && !m_container && !m_embedPending
        && static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        // After the engine has set its surface up, outside its own call.
        m_embedPending = true;
        QTimer::singleShot(0, this, [this] {
            m_embedPending = false;
            embed();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void WebViewHost::embed()
{
    if (m_container || !m_surface)
        return;
    m_surface->resize(size());
    m_surface->winId();
    QWindow* window = m_surface->windowHandle();
    if (!window)
        return;
    m_container = QWidget::createWindowContainer(window, this);
    m_container->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_container);
    layout()->addWidget(m_container);
    if (hasFocus())
        m_container->setFocus();
}

void WebViewHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The container sizes the window; the widget on it follows only as a
    // top-level widget would, from the window system's word.
    if (m_surface)
        m_surface->resize(event->size());
}

} // namespace orlo
