#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The screens the overlay may sit on, as the settings page offers them.
namespace NotchDisplayOptions {

struct Option {
    // A screen by name (connected false: a stored screen not attached now),
    // or none to follow the focused window.
    std::optional<QString> screenName;
    bool connected = true;

    bool followsFocus() const { return !screenName.has_value(); }
    bool operator==(const Option&) const = default;
};

// Follow focus first, then each attached screen name once, then a stored
// name whose screen is detached.
QList<Option> build(const QStringList& screens, const std::optional<QString>& preferred);

} // namespace NotchDisplayOptions

namespace NotchDisplayTarget {

// The index of the screen to use: the first of the stored name (compared
// exactly), else the focused one, else the first; none without screens.
std::optional<int> resolve(const std::optional<QString>& preferredName, const QStringList& screens,
                           std::optional<int> focusedIndex);

} // namespace NotchDisplayTarget

} // namespace orlo
