#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace orlo {

// The count on the application's launcher icon, for docks and task bars that
// follow the com.canonical.Unity.LauncherEntry signal (Plasma, Dash to Dock,
// Plank, ...): "Update" with the application's desktop-file URI and
// {"count", "count-visible"}. A count of 0 hides the badge. Nothing is sent
// while the count stays the same. Without a bus given, the session bus is
// connected to at the first count, not as the application starts.
class DockBadge {
public:
    static inline const char* const interfaceName = "com.canonical.Unity.LauncherEntry";

    explicit DockBadge(std::optional<QDBusConnection> bus = std::nullopt,
                       QString desktopId = QStringLiteral("orlo.desktop"));

    void setCount(int count);
    std::optional<int> count() const { return m_count; }
    QString appUri() const { return QStringLiteral("application://") + m_desktopId; }

private:
    std::optional<QDBusConnection> m_bus;
    QString m_desktopId;
    std::optional<int> m_count;
};

} // namespace orlo
