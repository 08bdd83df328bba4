/*
 * Turns a review page's layout into its stored text and back; the match is exact, so "Inline" or
 * an empty string gives none.
 */
#include "OrloCore/Review/DiffLayout.h"

namespace orlo {

QString rawValue(DiffLayout layout)
{
    return layout == DiffLayout::sideBySide ? QStringLiteral("sideBySide") : QStringLiteral("inline");
}

std::optional<DiffLayout> diffLayoutFromRawValue(const QString& raw)
{
    if (raw == u"inline")
        return DiffLayout::inlineLayout;
    if (raw == u"sideBySide")
        return DiffLayout::sideBySide;
    return std::nullopt;
}

} // namespace orlo
