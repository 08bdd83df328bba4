#pragma once

#include "Orlo/UI/Skills/SkillsFocus.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The settings sheet's eight panes, in tab order.
enum class SettingsPane { spaces, skills, agents, appearance, accounts, reviewer, notifications, about };

namespace SettingsPanes {
// Every pane in tab order.
QList<SettingsPane> all();
// "spaces", "skills", ...: the pane's name, also its identity.
QString rawValue(SettingsPane pane);
std::optional<SettingsPane> fromRawValue(const QString& raw);
// The tab's title ("Spaces") and the name of the symbol drawn over it.
QString title(SettingsPane pane);
QString symbol(SettingsPane pane);
} // namespace SettingsPanes

// Where the settings sheet opens: a pane, the scope of the Skills pane and the
// space the Spaces pane selects first.
struct SettingsRoute {
    SettingsPane pane = SettingsPane::spaces;
    std::optional<SkillsFocus> skillsFocus{};
    std::optional<QString> spaceId{};

    // "<pane>/<focus>/<space>": "-" for an absent part, "all", "space/<slug>"
    // or "project/<path>" for the focus. The sheet is rebuilt when it changes.
    QString id() const;
    bool operator==(const SettingsRoute&) const = default;
};

} // namespace orlo
