/*
 * Shows page widgets that belong to a controller, either alone or in a splitter with docked tools
 * beside them. refresh asks the controller for its present widgets, lets go of those no longer
 * wanted and takes in the new ones; place then fits them to the surface. The widgets are borrowed,
 * so they are detached before the surface is destroyed.
 */
#include "Orlo/UI/Browser/NavigatorSurface.h"

#include "OrloShell/Browser/NavigatorController.h"

#include <QSplitter>

namespace orlo {

NavigatorSurface::NavigatorSurface(NavigatorController* controller, QWidget* parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("navigatorSurface"));
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->hide();
    refresh();
}

// Must run before QWidget's destructor, which deletes whatever children are still attached, the
// borrowed page included.
NavigatorSurface::~NavigatorSurface()
{
    release(m_page);
    release(m_tools);
}

void NavigatorSurface::release(QWidget* widget)
{
    // The page outlives its host: the next host takes it over.
    if (widget && (widget->parentWidget() == this || widget->parentWidget() == m_split)) {
        widget->hide();
        widget->setParent(nullptr);
    }
}

void NavigatorSurface::setScale(double scale)
{
    // The scale starts at 1, so a first call with 1 does not reach the web view.
    if (scale == m_scale)
        return;
    m_scale = scale;
    if (m_controller)
        m_controller->webView().setScale(scale);
}

void NavigatorSurface::refresh(bool tools)
{
    if (!m_controller)
        return;
    QWidget* page = m_controller->alternateBrowserView() ? m_controller->alternateBrowserView() : m_controller->webView().widget();
    QWidget* docked = tools && m_controller->alternateBrowserView() ? m_controller->alternateDeveloperToolsView() : nullptr;
    // The parent is compared too: the same page may have been moved to another host, or may have
    // to change between the surface and the splitter.
    if (page != m_page.data() || docked != m_tools.data() || (page && page->parentWidget() != (docked ? static_cast<QWidget*>(m_split) : this))) {
        if (m_page && m_page != page)
            release(m_page);
        if (m_tools && m_tools != docked)
            release(m_tools);
        m_page = page;
        m_tools = docked;
        if (docked) {
            m_split->addWidget(page);
            m_split->addWidget(docked);
            page->setMinimumWidth(240);
            docked->setMinimumWidth(320);
            // Shares the width 55 to 45: a surface 1000 wide asks for 550 and 450.
            m_split->setSizes({int(width() * 0.55), int(width() * 0.45)});
            page->show();
            docked->show();
            m_split->show();
        } else {
            m_split->hide();
            if (page) {
                // setParent hides the widget, so show has to follow. The minimum of 240 set for
                // the splitter is lifted as well.
                page->setParent(this);
                page->setMinimumWidth(0);
                page->show();
            }
        }
    }
    place();
}

void NavigatorSurface::place()
{
    if (m_tools)
        m_split->setGeometry(rect());
    else if (m_page)
        m_page->setGeometry(rect());
}

void NavigatorSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace orlo
