/*
 * Gathers application facts for a diagnostic report and writes report text to a file under a name
 * not yet taken. all() copies the given values into an app contributor and returns it with the
 * shell and core ones, in that order. write() takes its name from filename() and reports a failure
 * as a Result with a message.
 */
#include "Orlo/UI/Feedback/AppDiagnostics.h"

#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Feedback/ShellDiagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

namespace orlo {

Result<QMap<QString, QString>> AppDiagnostics::redactedFacts() const
{
    QMap<QString, QString> facts{{QStringLiteral("os"), osVersion},
                                 {QStringLiteral("theme"), themeName},
                                 {QStringLiteral("attention"), attentionEnabled ? QStringLiteral("on") : QStringLiteral("off")},
                                 {QStringLiteral("muted"), muted ? QStringLiteral("yes") : QStringLiteral("no")},
                                 {QStringLiteral("windows"), QString::number(windowCount)}};
    // An unset version or build leaves its key out of the map instead of adding an empty value.
    if (version)
        facts.insert(QStringLiteral("version"), *version);
    if (build)
        facts.insert(QStringLiteral("build"), *build);
    return facts;
}

DiagnosticContributorList DiagnosticContributors::all(const Workspace& workspace, const QString& themeName,
                                                      bool attentionEnabled, bool muted, int windowCount,
                                                      const std::optional<QString>& version,
                                                      const std::optional<QString>& build, const QString& osVersion)
{
    auto app = std::make_shared<AppDiagnostics>();
    app->version = version;
    app->build = build;
    app->osVersion = osVersion;
    app->themeName = themeName;
    app->attentionEnabled = attentionEnabled;
    app->muted = muted;
    app->windowCount = windowCount;
    return {app, std::make_shared<ShellDiagnostics>(ShellDiagnostics::of(workspace)), std::make_shared<CoreDiagnostics>()};
}

QString DiagnosticExport::downloadsDirectory()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt can answer with the home directory itself when no downloads folder is configured; that
    // and an empty answer both fall back to Downloads inside home.
    if (!folder.isEmpty() && folder != QDir::homePath())
        return folder;
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
}

QString DiagnosticExport::filename(const QDateTime& now)
{
    // UTC and the C locale make the name independent of the user's settings: 00:30:05 at UTC+2
    // becomes 223005 under the previous day.
    return QStringLiteral("orlo-diagnostic-")
           + QLocale::c().toString(now.toTimeZone(QTimeZone::utc()), QStringLiteral("yyyy-MM-dd-HHmmss"))
           + QStringLiteral(".txt");
}

Result<QString> DiagnosticExport::write(const QString& text, const QString& folder, const QDateTime& now)
{
    // A home without the folder yet gets it.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return Result<QString>::failure(QStringLiteral("cannot create folder %1").arg(folder));
    const QDir dir(folder);
    const QString name = filename(now);
    // Drops the four characters of .txt so the counter goes before the extension: a second report
    // within the same second ends in -2.txt, a third in -3.txt.
    const QString base = name.chopped(4);
    QString target = dir.filePath(name);
    // exists() follows links and answers false for a broken one, so the link itself is tested as
    // well.
    for (int counter = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++counter)
        target = dir.filePath(base + QLatin1Char('-') + QString::number(counter) + QStringLiteral(".txt"));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Result<QString>::failure(file.errorString());
    // QSaveFile remembers a failed write and makes commit() fail; the target appears under its
    // name only when commit() succeeds.
    file.write(text.toUtf8());
    if (!file.commit())
        return Result<QString>::failure(file.errorString());
    return target;
}

} // namespace orlo
