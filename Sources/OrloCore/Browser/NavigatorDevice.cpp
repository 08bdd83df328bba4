/*
 * Holds the preset phone and tablet descriptions and works out from each the page area that
 * remains once the insets for the current orientation are taken off. Each preset is a
 * function-local static, built on first use, so the references handed out stay good until the
 * program exits. The darkness test for a sampled colour is here too; it linearises the channels
 * before weighting them.
 */
#include "OrloCore/Browser/NavigatorDevice.h"

#include <cmath>

namespace orlo {

namespace {

const QString phoneAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 "
    "Mobile/15E148 Safari/604.1");
const QString tabletAgent = QStringLiteral(
    "Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 "
    "Mobile/15E148 Safari/604.1");

double linear(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

const NavigatorDevice& NavigatorDevice::iPhoneSE()
{
    static const NavigatorDevice device{QStringLiteral("iphone-se"), QStringLiteral("iPhone SE"), {375, 667}, 0,
                                        Notch::homeButton, phoneAgent, 2, QStringLiteral("iPhone")};
    return device;
}

const NavigatorDevice& NavigatorDevice::iPhone16Pro()
{
    static const NavigatorDevice device{QStringLiteral("iphone-16-pro"), QStringLiteral("iPhone 16 Pro"), {402, 874}, 55,
                                        Notch::dynamicIsland, phoneAgent, 3, QStringLiteral("iPhone")};
    return device;
}

const NavigatorDevice& NavigatorDevice::iPhone16ProMax()
{
    static const NavigatorDevice device{QStringLiteral("iphone-16-pro-max"), QStringLiteral("iPhone 16 Pro Max"),
                                        {440, 956}, 55, Notch::dynamicIsland, phoneAgent, 3, QStringLiteral("iPhone")};
    return device;
}

const NavigatorDevice& NavigatorDevice::iPadPro11()
{
    static const NavigatorDevice device{QStringLiteral("ipad-pro-11"), QStringLiteral("iPad Pro 11\""), {834, 1194}, 18,
                                        Notch::none, tabletAgent, 2, QStringLiteral("iPad")};
    return device;
}

const QList<NavigatorDevice>& NavigatorDevice::all()
{
    // The list holds copies, so an entry equals the preset its function returns but lies at
    // another address; compare by value or id, not by pointer.
    static const QList<NavigatorDevice> devices{iPhoneSE(), iPhone16Pro(), iPhone16ProMax(), iPadPro11()};
    return devices;
}

QSizeF NavigatorDevice::size(bool rotated) const
{
    return rotated ? portraitSize.transposed() : portraitSize;
}

NavigatorDeviceInsets NavigatorDevice::insets(bool rotated) const
{
    switch (notch) {
    case Notch::none:
        return {24, 0, 20, 0};
    case Notch::homeButton:
        return rotated ? NavigatorDeviceInsets::zero() : NavigatorDeviceInsets{20, 0, 0, 0};
    case Notch::dynamicIsland:
        // The inset order is top, leading, bottom, trailing. Turning moves the 62 from the top to
        // both sides: 402 by 874 leaves 402 by 778 upright and 750 by 381 rotated.
        return rotated ? NavigatorDeviceInsets{0, 62, 21, 62} : NavigatorDeviceInsets{62, 0, 34, 0};
    }
    return {};
}

QSizeF NavigatorDevice::viewportSize(bool rotated) const
{
    const QSizeF whole = size(rotated);
    const NavigatorDeviceInsets in = insets(rotated);
    return {whole.width() - in.leading - in.trailing, whole.height() - in.top - in.bottom};
}

bool NavigatorTintColor::isDark() const
{
    // The weights add up to 1, so a grey has the luminance of its one channel: 0.4 gives about
    // 0.133 and is dark, 0.5 gives about 0.214 and is not.
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue) < 0.179;
}

} // namespace orlo
