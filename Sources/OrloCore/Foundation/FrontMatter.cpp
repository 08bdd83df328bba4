#include "FrontMatter.h"

namespace orlo {

std::optional<FrontMatter> FrontMatter::split(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.first() != QLatin1String("---"))
        return std::nullopt;
    const qsizetype closing = lines.indexOf(QStringLiteral("---"), 1);
    if (closing < 0)
        return std::nullopt;
    return FrontMatter{lines.sliced(1, closing - 1), lines.sliced(closing + 1)};
}

} // namespace orlo
