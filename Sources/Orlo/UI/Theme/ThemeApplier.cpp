/*
 * Carries a theme through the application: appearance override, style and palette, icon, terminal
 * opacity and finally the windows. The palette and the icon depend on the effective appearance,
 * not directly on the theme, so the override has to be in place before either is worked out.
 * Windows take part by implementing ThemedWindow; other widgets are merely repainted. The icon is
 * drawn in code and cached by name, and a separate X11 or Wayland query tells whether translucent
 * windows can work.
 */
#include "Orlo/UI/Theme/ThemeApplier.h"

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace orlo {

namespace ThemeApplier {

namespace {

// An empty result means no override, which leaves the choice to the desktop; glass counts as dark.
std::optional<Appearance> appearanceFor(OrloTheme theme)
{
    switch (theme) {
    case OrloTheme::system: return std::nullopt;
    case OrloTheme::white: return Appearance::light;
    case OrloTheme::dark:
    case OrloTheme::glass: return Appearance::dark;
    }
    return std::nullopt;
}

// An appearance that can't be determined counts as light.
bool effectiveDark()
{
    return DesktopAppearance::effective().value_or(Appearance::light) == Appearance::dark;
}

} // namespace

QPalette palette(bool dark)
{
    if (!dark) {
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
        light.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7));
        light.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
        light.setColor(QPalette::Button, QColor(0xf4, 0xf4, 0xf4));
        light.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
        light.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf0));
        light.setColor(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f));
        light.setColor(QPalette::PlaceholderText, QColor(0x86, 0x86, 0x8b));
        light.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        light.setColor(QPalette::HighlightedText, Qt::white);
        light.setColor(QPalette::Link, QColor(0x0a, 0x6c, 0xd6));
        // The setColor calls without a group write every colour group, so the disabled greys must
        // come after them or they would be overwritten.
        light.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa5));
        light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa5));
        light.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa5));
        return light;
    }
    QPalette night;
    night.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    night.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    night.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    night.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
    night.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    night.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    night.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    night.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
    night.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xea));
    night.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    night.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    night.setColor(QPalette::HighlightedText, Qt::white);
    night.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
    // The bevel and frame shades, from Light to Shadow, are set for the dark palette alone; the
    // light one leaves them at their defaults.
    night.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4c));
    night.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c));
    night.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2c));
    night.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    night.setColor(QPalette::Shadow, Qt::black);
    night.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x73));
    night.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
    night.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x73));
    return night;
}

double terminalAlpha(OrloTheme theme, GlassGraduation graduation)
{
    return GlassDerivation::terminalOpacity(isGlass(theme), graduation);
}

bool compositing()
{
    if (!qGuiApp)
        return false;
    // A Wayland session is composited by design, so there is nothing to ask.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    // The interface is null when the platform isn't X11, and the answer is then false.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // By X11 convention a compositing manager owns the selection of this name for its screen; the
    // suffix 0 means only the first X screen is asked about.
    constexpr char name[] = "_NET_WM_CM_S0";
    // The true argument looks the atom up without creating it. If no client has ever registered
    // the name, the reply holds XCB_ATOM_NONE and the second round trip is skipped.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, true, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns xcb replies, so the value is copied out before the reply is freed. A failed
    // request gives null, which free accepts.
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

void applyDockIcon(OrloTheme theme)
{
    if (!qGuiApp)
        return;
    // Each icon is drawn once; setting the one already shown does nothing.
    static QHash<QString, QIcon> drawn;
    // Compared by icon name, not by theme: going from dark to system on a dark desktop keeps
    // "icon_dark" and sets nothing.
    static QString shown;
    const bool dark = effectiveDark();
    const QString name = ThemeIcon::name(theme, dark);
    if (name == shown)
        return;
    if (!drawn.contains(name)) {
        const auto image = ThemeIcon::image(theme, dark);
        if (!image)
            return;
        drawn.insert(name, QIcon(QPixmap::fromImage(*image)));
    }
    QGuiApplication::setWindowIcon(drawn.value(name));
    shown = name;
}

void configure(QWidget* window, OrloTheme theme, GlassGraduation graduation)
{
    if (!window)
        return;
    // ThemedWindow isn't a QObject, so this needs dynamic_cast; qobject_cast would not find it.
    if (auto* themed = dynamic_cast<ThemedWindow*>(window))
        themed->applyTheme(theme, graduation);
    window->update();
}

void apply(OrloTheme theme, GlassGraduation graduation, const QList<QPointer<QWidget>>& windows, bool withIcon)
{
    // Comes first because effectiveDark, used below for the palette and again for the icon, reads
    // the resulting appearance.
    if (auto* appearance = DesktopAppearance::instance())
        appearance->setOverride(appearanceFor(theme));
    // Style and palette belong to QApplication; a process with only a core or GUI application
    // skips them.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Setting a style makes every widget polish itself again, so it is done once per process,
        // on the first apply.
        static bool styled = false;
        if (!styled) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            styled = true;
        }
        // Each change of the application's palette goes through every widget.
        if (const QPalette wanted = palette(effectiveDark()); QApplication::palette() != wanted)
            QApplication::setPalette(wanted);
    }
    if (withIcon)
        applyDockIcon(theme);
    // The opacity is stored before the notification, so that listeners redrawing on it read the
    // new value.
    TerminalTheme::setBackgroundAlpha(terminalAlpha(theme, graduation));
    TerminalTheme::postDidChange();
    for (const QPointer<QWidget>& window : windows) {
        if (window)
            configure(window, theme, graduation);
    }
}

} // namespace ThemeApplier

namespace ThemeIcon {

QString name(OrloTheme theme, bool darkAppearance)
{
    switch (theme) {
    case OrloTheme::system: return darkAppearance ? QStringLiteral("icon_dark") : QStringLiteral("icon_light");
    case OrloTheme::dark: return QStringLiteral("icon_dark");
    case OrloTheme::white: return QStringLiteral("icon_light");
    case OrloTheme::glass: return QStringLiteral("icon_glass");
    }
    return QStringLiteral("icon_light");
}

// The mark: a rounded tile with three panel columns, in the theme's colours.
std::optional<QImage> image(OrloTheme theme, bool darkAppearance)
{
    // Colours are chosen by the icon's name, which keeps the drawing in step with the key
    // applyDockIcon caches it under. A name other than light or dark takes the translucent glass
    // colours.
    const QString which = name(theme, darkAppearance);
    QColor tile, column, accent;
    if (which == QLatin1String("icon_light")) {
        tile = QColor(0xf5, 0xf5, 0xf7);
        column = QColor(0x3a, 0x3a, 0x3c);
        accent = QColor(0x0a, 0x84, 0xff);
    } else if (which == QLatin1String("icon_dark")) {
        tile = QColor(0x1c, 0x1c, 0x1e);
        column = QColor(0xd8, 0xd8, 0xdc);
        accent = QColor(0x4d, 0xa3, 0xff);
    } else {
        tile = QColor(255, 255, 255, 70);
        column = QColor(255, 255, 255, 230);
        accent = QColor(0x8e, 0xd1, 0xff);
    }
    constexpr int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this the corners outside the rounded tile would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(16, 16, size - 32, size - 32), 52, 52);
    painter.fillPath(outline, tile);
    // A factor of 100 leaves the colour unchanged, so glass keeps its bright outline while the
    // others get a darker one.
    painter.setPen(QPen(column.darker(theme == OrloTheme::glass ? 100 : 130), 3));
    painter.drawPath(outline);
    const qreal top = 64, height = size - 128, width = 36, gap = 18;
    // Centres the three bars: they take 3 * 36 + 2 * 18 = 144 of 256, leaving 56 on each side, so
    // they start at 56, 110 and 164.
    const qreal left = (size - (3 * width + 2 * gap)) / 2;
    for (int i = 0; i < 3; ++i) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(left + i * (width + gap), top, width, height), 10, 10);
        painter.fillPath(bar, i == 1 ? accent : column);
    }
    return image;
}

} // namespace ThemeIcon

} // namespace orlo
