#pragma once

#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Theme/OrloTheme.h"

#include <QImage>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orlo {

// A top-level window that repaints itself for a theme: its backing, its
// title area and the glass values it hands to the views inside it.
class ThemedWindow {
public:
    virtual ~ThemedWindow() = default;
    virtual void applyTheme(OrloTheme theme, GlassGraduation graduation) = 0;
};

// Puts a theme into effect: the application's appearance and Fusion palette,
// the window icon, the terminals' background opacity, and every window's look.
// Main thread.
namespace ThemeApplier {

// In this order: the appearance (none for system, which follows the desktop;
// light for white; dark for dark and glass) with its palette, the icon, the
// terminal background opacity (the glass level's with glass, else 1), the
// terminal theme's change notification, then each window still alive.
// Without withIcon the icon is left as it is (before the first window is
// painted: drawing it and handing it to the window system would hold that
// paint up).
void apply(OrloTheme theme, GlassGraduation graduation, const QList<QPointer<QWidget>>& windows, bool withIcon = true);
// One window's look for the theme: see-through with glass, opaque otherwise.
void configure(QWidget* window, OrloTheme theme, GlassGraduation graduation);
// Sets the application's icon for the theme and the current appearance.
void applyDockIcon(OrloTheme theme);
// The terminal background opacity the theme asks for.
double terminalAlpha(OrloTheme theme, GlassGraduation graduation);
// Whether the theme paints windows see-through.
inline bool isGlass(OrloTheme theme) { return theme == OrloTheme::glass; }
// The Fusion palette of an appearance.
QPalette palette(bool dark);
// A compositor draws translucent windows over the desktop; without one a
// see-through window is painted opaque.
bool compositing();

} // namespace ThemeApplier

// The application icon drawn for a theme.
namespace ThemeIcon {

// "icon_light", "icon_dark" or "icon_glass": system by the appearance, dark
// and glass their own, white light.
QString name(OrloTheme theme, bool darkAppearance);
// The icon image of that name; none for an unknown name.
std::optional<QImage> image(OrloTheme theme, bool darkAppearance);

} // namespace ThemeIcon

} // namespace orlo
