/*
 * Lists the screens a user can choose for the overlay and picks the one to use. Both work on
 * names, so screens that share a name appear as one option and resolve to the first of them.
 */
#include "NotchDisplayOptions.h"

namespace orlo {

QList<NotchDisplayOptions::Option> NotchDisplayOptions::build(const QStringList& screens,
                                                              const std::optional<QString>& preferred)
{
    // A default Option has no screen name, which means following the focus.
    QList<Option> options{Option{}};
    QStringList seen;
    for (const QString& name : screens) {
        if (seen.contains(name))
            continue;
        seen.append(name);
        options.append(Option{name, true});
    }
    if (preferred && !screens.contains(*preferred))
        options.append(Option{*preferred, false});
    return options;
}

std::optional<int> NotchDisplayTarget::resolve(const std::optional<QString>& preferredName, const QStringList& screens,
                                               std::optional<int> focusedIndex)
{
    if (screens.isEmpty())
        return std::nullopt;
    if (preferredName) {
        const qsizetype index = screens.indexOf(*preferredName);
        if (index >= 0)
            return int(index);
    }
    // An index outside the list is ignored, and the first screen is used.
    if (focusedIndex && *focusedIndex >= 0 && *focusedIndex < screens.size())
        return focusedIndex;
    return 0;
}

} // namespace orlo
