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

    Appearance appearance() const { return m_appearance; }
    // Replaces the value (tests, and the application's own theme choice).
    void setAppearance(Appearance appearance);

    // The portal's value: 1 prefers dark; 0 (no preference) and 2 light.
    static Appearance fromColorScheme(uint value);

signals:
    void appearanceChanged(orlo::Appearance appearance);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit DesktopAppearance(QObject* parent);
    void readPortal();

    Appearance m_appearance = Appearance::light;
};

} // namespace orlo
