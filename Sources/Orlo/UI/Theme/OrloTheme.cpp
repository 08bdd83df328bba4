/*
 * Lists the themes and converts them to and from their string names. Reading a name walks the list
 * and compares each theme's own string, so a theme left out of the list could be written but not
 * read back.
 */
#include "Orlo/UI/Theme/OrloTheme.h"

namespace orlo::OrloThemes {

const QList<OrloTheme>& all()
{
    static const QList<OrloTheme> themes{OrloTheme::system, OrloTheme::dark, OrloTheme::white, OrloTheme::glass};
    return themes;
}

QString rawValue(OrloTheme theme)
{
    switch (theme) {
    case OrloTheme::system: return QStringLiteral("system");
    case OrloTheme::dark: return QStringLiteral("dark");
    case OrloTheme::white: return QStringLiteral("white");
    case OrloTheme::glass: return QStringLiteral("glass");
    }
    return QStringLiteral("system");
}

std::optional<OrloTheme> fromRawValue(const QString& raw)
{
    for (OrloTheme theme : all()) {
        if (rawValue(theme) == raw)
            return theme;
    }
    return std::nullopt;
}

} // namespace orlo::OrloThemes
