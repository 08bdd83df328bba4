#pragma once

#include "OrloCore/Browser/BrowserDrivePresentation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMenu;
class QToolButton;

namespace orlo {

class NavigatorButton;
class NavigatorController;

// A small capsule in a browser panel's toolbar saying who drives it and how
// it is scoped, in the drive tint; without one, in the theme's secondary
// text colour of the moment.
class NavigatorBadge : public QWidget {
    Q_OBJECT

public:
    NavigatorBadge(QString text, std::optional<QColor> tint, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QColor tint() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;
    QString m_text;
    std::optional<QColor> m_tint;
};

// The toolbar of a browser panel: back, forward and reload, the address
// field, the drive badges, the zoom (when not 100%), the drive menu (when an
// agent can drive the page), the device menu, the engine's developer tools,
// rotation (while a device is emulated) and "Open in Browser". It draws the
// controller's state and the drive presentation; the panel acts on it.
class NavigatorToolbar : public QWidget {
    Q_OBJECT

public:
    NavigatorToolbar(NavigatorController* controller, QWidget* parent = nullptr);

    void sync(const BrowserDrivePresentation& presentation, bool hasAddress);

    NavigatorButton* backButton() const { return m_back; }
    NavigatorButton* forwardButton() const { return m_forward; }
    NavigatorButton* reloadButton() const { return m_reload; }
    QLineEdit* omnibox() const { return m_omnibox; }
    QList<NavigatorBadge*> badges() const;
    QToolButton* zoomButton() const { return m_zoom; }
    NavigatorButton* driveButton() const { return m_drive; }
    QMenu* driveMenu() const { return m_driveMenu; }
    NavigatorButton* deviceButton() const { return m_device; }
    QMenu* deviceMenu() const { return m_deviceMenu; }
    NavigatorButton* toolsButton() const { return m_tools; }
    NavigatorButton* rotateButton() const { return m_rotate; }
    NavigatorButton* openButton() const { return m_open; }

    // The zoom button's text for a factor ("125%").
    static QString zoomText(double zoom);

signals:
    void armRequested(const QString& agentPanelId);
    void disarmRequested();
    void openRequested();

private:
    void rebuildDriveMenu(const BrowserDrivePresentation& presentation);

    QPointer<NavigatorController> m_controller;
    NavigatorButton* m_back = nullptr;
    NavigatorButton* m_forward = nullptr;
    NavigatorButton* m_reload = nullptr;
    QLineEdit* m_omnibox = nullptr;
    QWidget* m_badgeBox = nullptr;
    QToolButton* m_zoom = nullptr;
    NavigatorButton* m_drive = nullptr;
    QMenu* m_driveMenu = nullptr;
    NavigatorButton* m_device = nullptr;
    QMenu* m_deviceMenu = nullptr;
    NavigatorButton* m_tools = nullptr;
    NavigatorButton* m_rotate = nullptr;
    NavigatorButton* m_open = nullptr;
    std::optional<BrowserDrivePresentation> m_shown;
};

} // namespace orlo
