#pragma once

#include "Orlo/UI/Home/HomeField.h"
#include "Orlo/UI/Home/HomeThreadActions.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// How one card of a project's Next list looks: its kind, headline, excerpt,
// facts line, badge, dimming and primary action.
struct HomeNextCardAppearance {
    enum class Kind { thread, queued, tangent };

    Kind kind = Kind::thread;
    QString title;
    // The body, when it adds something to the headline.
    std::optional<QString> excerpt;
    // The thread's branch, or the kind word again for a parked item.
    QString byline;
    QDateTime timestamp;
    // Upper case: "RUNNING", "ACCEPTED · BRANCH GONE" ...
    std::optional<QString> badge;
    // The headline in the secondary colour.
    bool isDimmed = false;
    // The primary action runs an agent (drawn as the agent chooser).
    bool showsRun = false;
    std::optional<QString> actionLabel;
    // "thread", "queued" or "tangent".
    QString kindLabel;
    // A thread's actions.
    std::optional<HomeThreadActions> actions;

    bool operator==(const HomeNextCardAppearance&) const = default;

    // None for the dormant row and the memory rail.
    static std::optional<HomeNextCardAppearance> make(const BlockRow& row);
    // The trimmed content when the item has a real title that differs from it
    // by more than case, accents and the white space at its ends.
    static std::optional<QString> excerptOf(const std::optional<QString>& title, const QString& content);
    // The chips' texts upper-cased, joined with " · "; none without chips.
    static std::optional<QString> badgeOf(const QList<HomeThreadActions::Chip>& chips);
};

} // namespace orlo
