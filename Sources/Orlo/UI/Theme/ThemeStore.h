#pragma once

#include "Orlo/UI/Theme/OrloTheme.h"
#include "OrloCore/Foundation/Result.h"

#include <QObject>

#include <functional>

class QSettings;

namespace orlo {

// The user's theme, kept under "appearance.theme.v1". Main thread; one for the
// process. Loading never writes; setting another theme stores it, signals and
// calls onChange (which re-applies the theme to every window).
class ThemeStore : public QObject {
    Q_OBJECT

public:
    static inline const QString preferenceKey = QStringLiteral("appearance.theme.v1");

    // A missing or unknown stored value (other letter case included) is system.
    explicit ThemeStore(QSettings& settings, QObject* parent = nullptr);

    OrloTheme theme() const { return m_theme; }
    // Applies the theme either way; the outcome says whether the settings
    // file took it.
    Status setTheme(OrloTheme theme);

    std::function<void(OrloTheme)> onChange;

signals:
    void themeChanged(orlo::OrloTheme theme);

private:
    QSettings& m_settings;
    OrloTheme m_theme = OrloTheme::system;
};

} // namespace orlo
