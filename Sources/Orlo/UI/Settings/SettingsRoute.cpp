/*
 * Gives each settings pane its name, title and symbol, and turns a route into one string. The list
 * from all() sets the tab order and is also what fromRawValue searches, so a new pane must be
 * added there as well as to the three switches. SettingsRoute::id starts from the same raw name,
 * so renaming a pane changes its route ids too.
 */
#include "Orlo/UI/Settings/SettingsRoute.h"

namespace orlo {

QList<SettingsPane> SettingsPanes::all()
{
    return {SettingsPane::spaces,   SettingsPane::skills,   SettingsPane::agents,        SettingsPane::appearance,
            SettingsPane::accounts, SettingsPane::reviewer, SettingsPane::notifications, SettingsPane::about};
}

QString SettingsPanes::rawValue(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::spaces: return QStringLiteral("spaces");
    case SettingsPane::skills: return QStringLiteral("skills");
    case SettingsPane::agents: return QStringLiteral("agents");
    case SettingsPane::appearance: return QStringLiteral("appearance");
    case SettingsPane::accounts: return QStringLiteral("accounts");
    case SettingsPane::reviewer: return QStringLiteral("reviewer");
    case SettingsPane::notifications: return QStringLiteral("notifications");
    case SettingsPane::about: return QStringLiteral("about");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new pane is not handled.
    return {};
}

// Searches through rawValue instead of a second table, so the two directions cannot disagree. The
// match is case-sensitive: "skills" finds the pane, "Skills" gives nullopt.
std::optional<SettingsPane> SettingsPanes::fromRawValue(const QString& raw)
{
    for (const SettingsPane pane : all()) {
        if (rawValue(pane) == raw)
            return pane;
    }
    return std::nullopt;
}

QString SettingsPanes::title(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::spaces: return QStringLiteral("Spaces");
    case SettingsPane::skills: return QStringLiteral("Skills");
    case SettingsPane::agents: return QStringLiteral("Agents");
    case SettingsPane::appearance: return QStringLiteral("Appearance");
    case SettingsPane::accounts: return QStringLiteral("Accounts");
    case SettingsPane::reviewer: return QStringLiteral("Reviewer");
    case SettingsPane::notifications: return QStringLiteral("Notifications");
    case SettingsPane::about: return QStringLiteral("About");
    }
    return {};
}

QString SettingsPanes::symbol(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::spaces: return QStringLiteral("square.grid.2x2");
    case SettingsPane::skills: return QStringLiteral("wand.and.stars");
    case SettingsPane::agents: return QStringLiteral("person.crop.circle.badge.plus");
    case SettingsPane::appearance: return QStringLiteral("paintpalette");
    case SettingsPane::accounts: return QStringLiteral("person.2");
    case SettingsPane::reviewer: return QStringLiteral("eyeglasses");
    case SettingsPane::notifications: return QStringLiteral("bell");
    case SettingsPane::about: return QStringLiteral("info.circle");
    }
    return {};
}

// A default route gives "spaces/-/-"; the Skills pane focused on space "web" with space id "a1"
// gives "skills/space/web/a1". Values go in unescaped, so a project path brings its own slashes
// and the parts cannot be told apart by splitting on them.
QString SettingsRoute::id() const
{
    QString focus = QStringLiteral("-");
    if (skillsFocus) {
        switch (skillsFocus->kind) {
        case SkillsFocus::Kind::all: focus = QStringLiteral("all"); break;
        case SkillsFocus::Kind::space: focus = QStringLiteral("space/") + skillsFocus->value; break;
        case SkillsFocus::Kind::project: focus = QStringLiteral("project/") + skillsFocus->value; break;
        }
    }
    return SettingsPanes::rawValue(pane) + QLatin1Char('/') + focus + QLatin1Char('/') + spaceId.value_or(QStringLiteral("-"));
}

} // namespace orlo
