#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"

#include <QColor>
#include <QPalette>

// The named colours of the skills views, for the palette they draw on.
namespace orlo::SkillColours {

inline QColor teal(const QPalette& palette)
{
    return SpaceAccent::colour(QStringLiteral("teal"), ChromeColours::isDark(palette) ? Appearance::dark : Appearance::light);
}
inline QColor blue(const QPalette& palette)
{
    return SpaceAccent::colour(QStringLiteral("blue"), ChromeColours::isDark(palette) ? Appearance::dark : Appearance::light);
}
inline QColor purple(const QPalette& palette)
{
    return SpaceAccent::colour(QStringLiteral("violet"), ChromeColours::isDark(palette) ? Appearance::dark : Appearance::light);
}

// An agent's colour by its tint name: orange, teal, else the secondary text colour.
inline QColor agent(const AgentDescriptor& agent, const QPalette& palette)
{
    if (agent.tintName == QLatin1String("orange"))
        return ChromeColours::orange();
    if (agent.tintName == QLatin1String("teal"))
        return teal(palette);
    return ChromeColours::secondary(palette);
}

} // namespace orlo::SkillColours
