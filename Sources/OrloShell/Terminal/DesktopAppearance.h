#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace orlo {

// Light or dark: the appearance the desktop asks applications to use.
enum class Appearance { light, dark };

// The desktop's colour-scheme setting, read from the XDG desktop portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance"
// "color-scheme") and followed through its SettingChanged signal. Without a
// portal the answer is light, found out quickly.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The application-wide instance; none before a QCoreApplication exists.
    static DesktopAppearance* instance();
    // The application's effective appearance: no value without an application object.
    static std::optional<Appearance> effective();

    // The application's appearance: its own choice when it made one, else the desktop's.
    Appearance appearance() const { return m_override.value_or(m_desktop); }
    // What the desktop asks for, whatever the application chose.
    Appearance desktopAppearance() const { return m_desktop; }
    // Replaces the desktop's value (tests; the portal's changes).
    void setAppearance(Appearance appearance);
    // The application's own theme choice; none follows the desktop.
    void setOverride(std::optional<Appearance> appearance);
    std::optional<Appearance> appearanceOverride() const { return m_override; }

    // The portal's value: 1 prefers dark; 0 (no preference) and 2 light.
    static Appearance fromColorScheme(uint value);

signals:
    // The application's appearance changed.
    void appearanceChanged(orlo::Appearance appearance);
    // The desktop's setting changed (also while an override hides it).
    void desktopAppearanceChanged(orlo::Appearance appearance);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit DesktopAppearance(QObject* parent);
    void readPortal();

    Appearance m_desktop = Appearance::light;
    std::optional<Appearance> m_override;
};

} // namespace orlo
