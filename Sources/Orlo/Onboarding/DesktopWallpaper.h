#pragma once

#include <QImage>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace orlo {

// The desktop's own picture, as the desktop's settings name it: GNOME's
// background (its dark picture under a dark colour scheme) through gsettings,
// KDE Plasma's and Xfce's from their configuration files. Any other desktop,
// or one that names no picture, has none.
struct DesktopWallpaper {
    // The size a picture is cut to: the preview's card, twice over for
    // dense screens.
    static QSize fillSize() { return {800, 840}; }

    // The file the settings of the desktop in `environment` name
    // (XDG_CURRENT_DESKTOP says which desktop; XDG_CONFIG_HOME and HOME
    // where its files are; gsettings reads its own variables). Blocks: it
    // runs gsettings, so never on the main thread.
    static std::optional<QString> location(const QProcessEnvironment& environment);
    // The picture at path, when it is (or links to) a regular image file:
    // resized to fill `fill` and cut to it about its centre.
    static std::optional<QImage> load(const QString& path, QSize fill);
    // The picture of the desktop in `environment`, at fillSize. Blocks.
    static std::optional<QImage> read(const QProcessEnvironment& environment);

    // The process's picture, read once, off the main thread, when it is
    // first asked for, and never again: `known` runs on the main thread once
    // it is there (at once when it already is), while receiver lives. Main
    // thread only.
    static void whenKnown(QObject* receiver, std::function<void(const std::optional<QImage>&)> known);
};

} // namespace orlo
