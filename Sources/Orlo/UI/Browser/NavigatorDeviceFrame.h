#pragma once

#include "OrloCore/Browser/NavigatorDevice.h"

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace orlo {

class DeviceSystemChrome;
class NavigatorController;
class NavigatorSurface;

// An emulated phone or tablet around a browser panel's page: a black body
// with rounded corners, the screen with the device's own system bars in the
// page's edge colours, and the page laid out at the device's width between
// them, all shrunk to fit the page area with 24 points around it. The fitted
// scale goes to the controller (for an engine's emulation) and to the page's
// host (for the web view's zoom).
class NavigatorDeviceFrame : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        double bezel = 0;
        double scale = 1;
        QRectF body;
        double bodyRadius = 0;
        QRectF screen;
        double screenRadius = 0;
        // The page's box on screen, and the size the page lays out at.
        QRectF page;
        QSizeF pageSize;
        bool operator==(const Geometry&) const = default;
    };
    // The frame of a device in a page area of the given size, centred.
    static Geometry geometry(const NavigatorDevice& device, bool rotated, const QSizeF& area);

    NavigatorDeviceFrame(NavigatorController* controller, NavigatorSurface* surface, QWidget* parent = nullptr);
    // Follows the controller's device, rotation and tint.
    void refresh();
    const Geometry& current() const { return m_geometry; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    const QPixmap& systemBars();

    QPointer<NavigatorController> m_controller;
    QPointer<NavigatorSurface> m_surface;
    DeviceSystemChrome* m_chrome = nullptr;
    Geometry m_geometry;
    std::optional<double> m_reportedScale;
    QPixmap m_systemBars;
    QString m_systemBarsKey;
};

} // namespace orlo
