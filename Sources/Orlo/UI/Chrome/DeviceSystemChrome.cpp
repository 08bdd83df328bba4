/*
 * Paints a phone's system areas over an emulated page, and a small development-build chip. A
 * static layout function works out every rectangle, colour and size from the device, rotation,
 * tint and widget size, without touching a painter. The paint event calls it afresh each time and
 * draws whatever parts are set, so a state change needs only new values and a repaint. The chip is
 * separate and shares just this file.
 */
#include "Orlo/UI/Chrome/DeviceSystemChrome.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HoverTip.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>

namespace orlo {

namespace {

constexpr qreal islandLength = 126;
constexpr qreal islandThickness = 37;
constexpr qreal islandGap = 11;
constexpr qreal islandStatusHeight = 59;

QColor colourOf(const std::optional<NavigatorTintColor>& tint)
{
    // Components are clamped to 0..1 before they reach QColor, and a missing tint gives white.
    return tint ? QColor::fromRgbF(float(std::clamp(tint->red, 0.0, 1.0)), float(std::clamp(tint->green, 0.0, 1.0)),
                                   float(std::clamp(tint->blue, 0.0, 1.0)))
                : QColor(Qt::white);
}

QColor inkOver(const std::optional<NavigatorTintColor>& tint)
{
    // A missing tint counts as light, matching the white that colourOf gives it, so the ink is
    // black.
    return tint && tint->isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

QFont semibold(qreal points)
{
    QFont font;
    // The size is set in pixels rather than font points, so text scales with the emulated screen's
    // own units and not with the desktop's font DPI.
    font.setPixelSize(int(points));
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

DeviceSystemChrome::DeviceSystemChrome(NavigatorDevice device, bool rotated, std::optional<NavigatorPageTint> tint,
                                       QWidget* parent)
    : QWidget(parent)
    , m_device(std::move(device))
    , m_rotated(rotated)
    , m_tint(std::move(tint))
{
    // Clicks and scrolling pass through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DeviceSystemChrome::setState(NavigatorDevice device, bool rotated, std::optional<NavigatorPageTint> tint)
{
    m_device = std::move(device);
    m_rotated = rotated;
    m_tint = std::move(tint);
    update();
}

DeviceSystemChrome::Layout DeviceSystemChrome::layout(const NavigatorDevice& device, bool rotated,
                                                      const std::optional<NavigatorPageTint>& tint, const QSizeF& size)
{
    const NavigatorDeviceInsets insets = device.insets(rotated);
    const bool island = device.notch == NavigatorDevice::Notch::dynamicIsland;
    const std::optional<NavigatorTintColor> top = tint ? tint->top : std::nullopt;
    const std::optional<NavigatorTintColor> bottom = tint ? tint->bottom : std::nullopt;
    Layout result;
    result.topColour = colourOf(top);
    result.bottomColour = colourOf(bottom);
    result.statusInk = inkOver(top);
    result.homeInk = inkOver(bottom);
    const bool small = device.notch == NavigatorDevice::Notch::none;
    result.timePoints = small ? 13 : 17;
    result.glyphPoints = small ? 12 : 15;
    if (insets.bottom > 0) {
        result.bottomBand = QRectF(0, size.height() - insets.bottom, size.width(), insets.bottom);
        const QSizeF bar = rotated ? QSizeF(200, 5) : QSizeF(134, 5);
        // Centred, with its lower edge 8 above the bottom of the screen. On a 390 by 844 portrait
        // screen the 134 by 5 bar lands at x 128, y 831.
        result.homeIndicator = QRectF((size.width() - bar.width()) / 2, size.height() - 8 - bar.height(), bar.width(),
                                      bar.height());
    }
    // A device with an island gets a fixed height instead of its inset. No bar is drawn where the
    // top inset is zero, whatever the device.
    if (insets.top > 0)
        result.statusBar = QRectF(0, 0, size.width(), island ? islandStatusHeight : insets.top);
    if (island) {
        // Rotated, the island stands upright at the left edge with its length and thickness
        // swapped: on an 844 by 390 screen it starts at x 11, y 132.
        result.island = rotated ? QRectF(islandGap, (size.height() - islandLength) / 2, islandThickness, islandLength)
                                : QRectF((size.width() - islandLength) / 2, islandGap, islandLength, islandThickness);
    }
    return result;
}

void DeviceSystemChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout l = layout(m_device, m_rotated, m_tint, size());
    // The top colour covers the whole widget, so the bottom band has to be painted after it.
    painter.fillRect(rect(), l.topColour);
    if (l.bottomBand)
        painter.fillRect(*l.bottomBand, l.bottomColour);
    if (l.statusBar) {
        const bool island = m_device.notch == NavigatorDevice::Notch::dynamicIsland;
        const qreal pad = island ? 0 : 16;
        const QRectF bar = l.statusBar->adjusted(pad, 0, -pad, 0);
        const qreal gap = island ? islandLength : 0;
        // The island's length is kept free between two equal halves. At a width of 390 each half
        // is 132: the time is centred in 0 to 132 and the glyphs in 258 to 390. Without an island
        // the halves meet and their contents move to the padded outer edges.
        const qreal half = (bar.width() - gap) / 2;
        const QRectF timeBox(bar.left(), bar.top(), half, bar.height());
        const QRectF glyphBox(bar.left() + half + gap, bar.top(), half, bar.height());
        painter.setFont(semibold(l.timePoints));
        painter.setPen(l.statusInk);
        painter.drawText(timeBox, Qt::AlignVCenter | (island ? Qt::AlignHCenter : Qt::AlignLeft), QStringLiteral("9:41"));
        const QStringList glyphs{QStringLiteral("cellularbars"), QStringLiteral("wifi"), QStringLiteral("battery.100")};
        const qreal g = l.glyphPoints;
        // Three glyphs with two gaps of 6: 57 wide at size 15, 48 at size 12.
        const qreal rowWidth = glyphs.size() * g + (glyphs.size() - 1) * 6;
        qreal x = island ? glyphBox.center().x() - rowWidth / 2 : glyphBox.right() - rowWidth;
        for (const QString& glyph : glyphs) {
            SymbolImage::paint(painter, glyph, QRectF(x, glyphBox.center().y() - g / 2, g, g), l.statusInk);
            x += g + 6;
        }
    }
    if (l.island) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // Half the shorter side rounds the ends fully in either orientation.
        const qreal r = std::min(l.island->width(), l.island->height()) / 2;
        painter.drawRoundedRect(*l.island, r, r);
    }
    if (l.homeIndicator) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(l.homeInk);
        painter.drawRoundedRect(*l.homeIndicator, 2.5, 2.5);
    }
}

DevChip::DevChip(bool isDevBuild, QWidget* parent)
    : QWidget(parent)
    , m_isDevBuild(isDevBuild)
{
    // An explicit hide also keeps the chip hidden when its parent is shown later.
    setVisible(isDevBuild);
    setFixedSize(sizeHint());
    if (isDevBuild)
        nativeHelp(this, QStringLiteral("Development build — separate workspace and session index"));
}

QSize DevChip::sizeHint() const
{
    if (!m_isDevBuild)
        return {0, 0};
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // Rounding up keeps the text from being cut off. The extra 10 leaves 5 at each side for the
    // rounded ends.
    return QSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("DEV")) + 10)), int(std::ceil(metrics.height() + 2)));
}

void DevChip::paintEvent(QPaintEvent*)
{
    if (!m_isDevBuild)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChromeColours::withAlpha(ChromeColours::orange(), 0.2));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    QFont font;
    // Must match the font measured in sizeHint, since the fixed size comes from there.
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ChromeColours::orange());
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("DEV"));
}

} // namespace orlo
