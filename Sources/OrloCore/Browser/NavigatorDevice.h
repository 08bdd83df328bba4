#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace orlo {

// The safe-area insets of an emulated screen, in points.
struct NavigatorDeviceInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    static NavigatorDeviceInsets zero() { return {}; }
    bool operator==(const NavigatorDeviceInsets&) const = default;
};

// A phone or tablet a browser panel can emulate.
struct NavigatorDevice {
    // What sits at the screen's top and bottom edges.
    enum class Notch { none, homeButton, dynamicIsland };

    QString id;
    QString name;
    QSizeF portraitSize;
    double cornerRadius = 0;
    Notch notch = Notch::none;
    QString userAgent;
    double pixelRatio = 1;
    QString platform;

    bool operator==(const NavigatorDevice&) const = default;

    static const NavigatorDevice& iPhoneSE();
    static const NavigatorDevice& iPhone16Pro();
    static const NavigatorDevice& iPhone16ProMax();
    static const NavigatorDevice& iPadPro11();
    // The four presets, in the device menu's order.
    static const QList<NavigatorDevice>& all();

    // The whole screen, width and height swapped when rotated.
    QSizeF size(bool rotated) const;
    NavigatorDeviceInsets insets(bool rotated) const;
    // The screen less the insets.
    QSizeF viewportSize(bool rotated) const;
};

// A colour sampled at a page's edge (sRGB channels, normally 0 to 1).
struct NavigatorTintColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // The relative luminance (WCAG 2.0) is below 0.179.
    bool isDark() const;
    bool operator==(const NavigatorTintColor&) const = default;
};

// The colours at a page's top and bottom edges, either unknown.
struct NavigatorPageTint {
    std::optional<NavigatorTintColor> top;
    std::optional<NavigatorTintColor> bottom;
    bool operator==(const NavigatorPageTint&) const = default;
};

} // namespace orlo
