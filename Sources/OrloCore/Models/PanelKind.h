#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What a panel shows: a shell, an agent or a browser page.
enum class PanelKind {
    shell,
    agent,
    browser,
};

// "shell", "agent" or "browser": how a panel kind is stored.
QString rawValue(PanelKind kind);
// Exact and case-sensitive; any other string gives no value.
std::optional<PanelKind> panelKindFromRawValue(const QString& raw);
const QList<PanelKind>& allPanelKinds();

} // namespace orlo
