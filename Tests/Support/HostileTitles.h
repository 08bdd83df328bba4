#pragma once

// The outside texts a view must lay out bounded and inert: a title a
// megabyte long, a letter under 100,000 combining accents, and one whose
// right-to-left override would turn "gnp.exe" into "exe.png".

#include <QString>

namespace orlo::test::HostileTitles {

inline QString megabyte()
{
    return QStringLiteral("x").repeated(1 << 20);
}

inline QString stackedAccents()
{
    return QStringLiteral("e") + QStringLiteral("\u0301").repeated(100000);
}

inline QString overridden()
{
    return QStringLiteral("ctx \u202Egnp.exe\u202C");
}

// What is left of each of them in any view that shows it.
inline QString shownPart(const QString& title)
{
    if (title == overridden())
        return QStringLiteral("ctx gnp.exe");
    if (title.startsWith(QLatin1Char('x')))
        return QStringLiteral("x").repeated(40);
    return QStringLiteral("e\u0301");
}

} // namespace orlo::test::HostileTitles
