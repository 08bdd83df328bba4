#pragma once

#include <QByteArray>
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

// A device frame fitted into a panel: the scale and the scaled size.
struct NavigatorDeviceFit {
    double scale = 1;
    QSizeF screenSize;
    bool operator==(const NavigatorDeviceFit&) const = default;
};

namespace NavigatorDeviceLayout {
// Shrinks (never enlarges) a frame to fit the available size less the margin
// on every side; scale 1 when either size is empty.
NavigatorDeviceFit fit(const QSizeF& deviceSize, const QSizeF& available, double margin);
double scaleToFit(const QSizeF& deviceSize, const QSizeF& available, double margin);
} // namespace NavigatorDeviceLayout

// What an engine emulates for a device: the viewport in CSS pixels, the
// pixel ratio, the shrink that fits it into the panel, the orientation and
// the overrides.
struct NavigatorDeviceEmulation {
    int width = 0;
    int height = 0;
    double deviceScaleFactor = 1;
    double scale = 1;
    bool landscape = false;
    QString userAgent;
    QString platform;

    NavigatorDeviceEmulation() = default;
    NavigatorDeviceEmulation(const NavigatorDevice& device, bool rotated, double fitScale);

    // The three DevTools commands that start it (metrics, user agent, touch),
    // with ids firstId, firstId + 1 and firstId + 2; compact JSON, sorted keys.
    QList<QByteArray> messages(int firstId) const;
    // The three that end it.
    static QList<QByteArray> clearMessages(int firstId);
    bool operator==(const NavigatorDeviceEmulation&) const = default;
};

// A colour sampled at a page's edge (sRGB channels, normally 0 to 1).
struct NavigatorTintColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // A computed CSS colour, "rgb(...)" or "rgba(...)" with commas, spaces or
    // a slash; none for any other form or an alpha below 0.5.
    static std::optional<NavigatorTintColor> fromCss(const QString& css);
    // The relative luminance (WCAG 2.0) is below 0.179.
    bool isDark() const;
    bool operator==(const NavigatorTintColor&) const = default;
};

// The colours at a page's top and bottom edges, either unknown.
struct NavigatorPageTint {
    std::optional<NavigatorTintColor> top;
    std::optional<NavigatorTintColor> bottom;

    // The DevTools command that evaluates the edge probe in the page (a
    // theme-color meta element wins for the top edge).
    static std::optional<QByteArray> probeMessage(int id);
    // The tint in the reply to that command; none for another id, an
    // exception or anything malformed.
    static std::optional<NavigatorPageTint> fromProbeReply(const QByteArray& reply, int id);
    // The script the probe evaluates; it answers {"top": css, "bottom": css}.
    static const QString& probeScript();
    bool operator==(const NavigatorPageTint&) const = default;
};

} // namespace orlo
