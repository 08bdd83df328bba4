/*
 * Reads the theme once at construction; a change then updates memory, the settings and the
 * listeners, in that order. Listeners are told even when saving fails, so the screen follows the
 * choice and the returned status carries the failure.
 */
#include "Orlo/UI/Theme/ThemeStore.h"

#include "OrloCore/Foundation/SettingsFile.h"

#include <QSettings>

namespace orlo {

ThemeStore::ThemeStore(QSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    const QVariant stored = m_settings.value(preferenceKey);
    if (stored.typeId() == QMetaType::QString)
        m_theme = OrloThemes::fromRawValue(stored.toString()).value_or(OrloTheme::system);
}

Status ThemeStore::setTheme(OrloTheme theme)
{
    if (theme == m_theme)
        return Status::success();
    m_theme = theme;
    m_settings.setValue(preferenceKey, OrloThemes::rawValue(theme));
    Status saved = SettingsFile::syncLogged(m_settings, QStringLiteral("save the theme"));
    emit themeChanged(theme);
    if (onChange)
        onChange(theme);
    return saved;
}

} // namespace orlo
