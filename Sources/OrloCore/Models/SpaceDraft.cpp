/*
 * Carries a space's editable values into a draft and back onto a space, and works out where a
 * dragged space lands. Text is normalised when the draft is applied, not while it is being edited,
 * so a draft may hold blanks meanwhile.
 */
#include "OrloCore/Models/SpaceDraft.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Models/Identity.h"

#include <QStringList>

namespace orlo {

SpaceDraft SpaceDraft::from(const Space& space)
{
    // Filled by position: identityId, rootPath and accent share a type, so swapping them would
    // still compile.
    return {space.name, space.icon, space.identityId, space.rootPath, space.accent, space.launchOverrides};
}

Space SpaceDraft::applied(const Space& space) const
{
    Space result = space;
    result.name = text::trimmedWhitespaceAndNewlines(name);
    result.icon = icon;
    result.identityId = identityId;
    result.accent = accent;
    // Cleared first, so a missing or blank folder in the draft removes the space's old one.
    result.rootPath = std::nullopt;
    if (rootPath) {
        const QString folder = text::trimmedWhitespaceAndNewlines(*rootPath);
        if (!folder.isEmpty())
            result.rootPath = folder;
    }
    result.launchOverrides.clear();
    for (auto it = launchOverrides.cbegin(); it != launchOverrides.cend(); ++it) {
        const QString command = text::trimmedWhitespaceAndNewlines(it.value());
        if (!command.isEmpty())
            result.launchOverrides.insert(it.key(), command);
    }
    return result;
}

QString SpaceDraft::identitySelection() const
{
    return identityId.value_or(Identity::homeId());
}

void SpaceDraft::setIdentitySelection(const QString& id)
{
    // Home is stored as no value, the form identitySelection turns back into "home".
    identityId = id == Identity::homeId() ? std::nullopt : std::optional<QString>(id);
}

std::optional<SpaceReorder::Move> SpaceReorder::move(const QString& draggedId, const QString& targetId, bool placeBefore,
                                                     const QStringList& order)
{
    if (draggedId == targetId)
        return std::nullopt;
    const qsizetype from = order.indexOf(draggedId);
    const qsizetype target = order.indexOf(targetId);
    if (from < 0 || target < 0)
        return std::nullopt;
    // In A, B, C, dropping A after C gives from 0 and to 3: the offset counts A as still in place
    // and may equal the list's size.
    return Move{int(from), int(target + (placeBefore ? 0 : 1))};
}

} // namespace orlo
