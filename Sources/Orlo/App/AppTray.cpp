#include "Orlo/App/AppTray.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace orlo {

namespace {

// A ring, Orlo's mark, drawn for the tray's sizes.
QIcon trayIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal pen = std::max(2.0, size / 7.0);
        painter.setPen(QPen(QColor(0x3d, 0x7e, 0xd8), pen));
        painter.drawEllipse(QRectF(pen / 2 + 1, pen / 2 + 1, size - pen - 2, size - pen - 2));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

AppTray::AppTray(QObject* parent)
    : QObject(parent)
{
}

AppTray::~AppTray() { delete m_icon; }

void AppTray::show()
{
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(trayIcon());
    m_icon->setToolTip(QStringLiteral("Orlo"));
    auto* menu = new QMenu;
    connect(m_icon, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(QStringLiteral("Show Orlo"), this, [this] {
        if (onShowWindow)
            onShowWindow();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Orlo"), this, [this] {
        if (onQuit)
            onQuit();
    });
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && onShowWindow)
            onShowWindow();
    });
    m_icon->show();
}

} // namespace orlo
