#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace orlo {

// The build's own facts, in place of a bundle's information dictionary:
// "CFBundleShortVersionString" (the version), "CFBundleIdentifier"
// ("com.tovin.orlo", with ".dev" in development builds), the deployment values
// the build was configured with (the tracker's and the usage service's
// addresses, see FeedbackEndpoints), and in development builds (the CMake
// option ORLO_DEV_TOOLS) "OrloDevTools" and "OrloRepoRoot".
namespace BuildInfo {
QVariantMap dictionary();
inline const QString websiteKey = QStringLiteral("OrloWebsite");
// The product web site's "/changelog" page; none when the build names no site.
std::optional<QUrl> changelogURL(const QVariantMap& info);
} // namespace BuildInfo

// Development support: a build that can rebuild itself from its checkout and
// come back up in the new build. Absent in release builds.
struct DevTools {
    QString repoRoot;

    // On when "OrloDevTools" is true or a string "true", "yes" or "1" (any
    // case) and "OrloRepoRoot", trimmed of spaces and tabs, is not empty.
    static std::optional<DevTools> from(const QVariantMap& info);
    static bool isOn(const QVariant& value);

    // "<repoRoot>/scripts/dev-run.sh".
    QString script() const { return repoRoot + QStringLiteral("/scripts/dev-run.sh"); }

    // The script's arguments: the worktree name when given, then
    // "--build-only" for the build run. The script runs by its own
    // interpreter line.
    static QStringList arguments(const std::optional<QString>& worktree, bool buildOnly);

    struct BuildResult {
        int status = 0;
        // Standard output and standard error as written; "" when not UTF-8.
        QString output;
        bool operator==(const BuildResult&) const = default;
    };
    // Runs the script to its end (blocks; at most timeoutMs). A script that
    // cannot start gives status 1 and "Couldn't run <script>: <reason>".
    static BuildResult runScript(const QString& script, const std::optional<QString>& worktree, bool buildOnly,
                                 int timeoutMs = 30 * 60 * 1000);
    // Starts the script in normal mode without waiting; false when it could
    // not be started.
    static bool spawnScript(const QString& script, const std::optional<QString>& worktree);

    bool operator==(const DevTools&) const = default;
};

} // namespace orlo
