#pragma once

#include "OrloShell/Terminal/DesktopAppearance.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The eight accent tones a space can carry, each with a colour for light and
// one for dark appearances; a space without a known tone follows the desktop's
// accent colour.
namespace SpaceAccent {

struct Tone {
    QString id;
    QString name;
    QColor onLight;
    QColor onDark;
    bool operator==(const Tone&) const = default;
};

const QList<Tone>& all();
// The tone's colour for the appearance (absent: the one drawing now); the
// desktop's accent for an absent or unknown id (compared exactly).
QColor colour(const std::optional<QString>& id, std::optional<Appearance> appearance = std::nullopt);
// The appearance the application draws in now (light without an application).
Appearance current();

} // namespace SpaceAccent

} // namespace orlo
