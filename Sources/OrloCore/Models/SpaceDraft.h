#pragma once

#include "OrloCore/Models/Space.h"

#include <QMap>
#include <QString>

#include <optional>

namespace orlo {

// The editable copy of a space's own values. Screens edit a draft and commit
// it; a space is never edited in place. A draft never carries a space's id,
// variables, projects or last selected project.
struct SpaceDraft {
    QString name{};
    QString icon = QStringLiteral("person");
    // None: the home identity.
    std::optional<QString> identityId{};
    std::optional<QString> rootPath{};
    std::optional<QString> accent{};
    QMap<AgentID, QString> launchOverrides{};

    static SpaceDraft from(const Space& space);
    // The space with the draft written over it: the name and folder trimmed (a
    // blank folder is none), blank launch commands dropped, everything else
    // of the space kept.
    Space applied(const Space& space) const;

    // The text forms the form's controls edit: the accent ("" for none), the
    // identity ("home" for none) and the folder ("" for none).
    QString accentSelection() const { return accent.value_or(QString()); }
    void setAccentSelection(const QString& id) { accent = id.isEmpty() ? std::nullopt : std::optional<QString>(id); }
    QString identitySelection() const;
    void setIdentitySelection(const QString& id);
    QString folderText() const { return rootPath.value_or(QString()); }
    void setFolderText(const QString& text) { rootPath = text; }

    bool operator==(const SpaceDraft&) const = default;
};

// Where a dragged space would land: before or after the hovered space.
struct SpaceDropIndicator {
    QString spaceId;
    bool placeBefore = false;
    bool operator==(const SpaceDropIndicator&) const = default;
};

// Reordering spaces by dropping one on another.
namespace SpaceReorder {
// The dragged space's position and the destination offset before anything
// moves (the target's position, plus one when dropped after it).
struct Move {
    int from = 0;
    int to = 0;
    bool operator==(const Move&) const = default;
};
// None when the space is dropped on itself or either id is not among the ids.
std::optional<Move> move(const QString& draggedId, const QString& targetId, bool placeBefore, const QStringList& order);
// Before the middle of the target's extent counts as before; the middle as after.
inline bool placesBefore(double position, double extent) { return position < extent * 0.5; }
} // namespace SpaceReorder

} // namespace orlo
