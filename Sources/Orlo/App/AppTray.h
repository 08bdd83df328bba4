#pragma once

#include <QObject>

#include <functional>

class QSystemTrayIcon;

namespace orlo {

// Orlo's icon in the desktop's tray: with every window closed the agents keep
// running, and the icon (or its menu) brings a window back. Nothing is shown
// on a desktop without a tray.
class AppTray : public QObject {
    Q_OBJECT
public:
    explicit AppTray(QObject* parent = nullptr);
    ~AppTray() override;

    std::function<void()> onShowWindow;
    std::function<void()> onQuit;

    void show();
    QSystemTrayIcon* icon() const { return m_icon; }

private:
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace orlo
