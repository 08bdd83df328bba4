/*
 * Gathers the build's compile-time definitions into a map, reads settings back out of such a map,
 * and runs the development script. Only BuildInfo::dictionary looks at the macros; changelogURL
 * and DevTools::from accept any map, so a caller can pass its own facts. from supplies the
 * checkout's root, on which the script's path is built, and both ways of starting the script share
 * one argument builder. runScript blocks its thread, while spawnScript leaves the script running
 * by itself.
 */
#include "DevTools.h"

#include "OrloCore/Feedback/FeedbackEndpoints.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>

namespace orlo {

QVariantMap BuildInfo::dictionary()
{
    QVariantMap info;
#ifdef ORLO_VERSION
    // The key is absent when no version is defined; FeedbackServices then falls back to "unknown".
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(ORLO_VERSION));
#endif
#ifdef ORLO_DEV_TOOLS
    info.insert(QStringLiteral("OrloDevTools"), true);
    info.insert(QStringLiteral("OrloRepoRoot"), QStringLiteral(ORLO_REPO_ROOT));
    // Development builds are no shipping build: they never send usage counts.
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tovin.orlo.dev"));
#else
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tovin.orlo"));
#endif
    // An empty definition is left out, so readers find the key missing and need not test for an
    // empty string.
    const auto deployment = [&info](const QString& key, const char* value) {
        if (*value)
            info.insert(key, QString::fromUtf8(value));
    };
#ifdef ORLO_TRACKER_WEB_ORIGIN
    // One macro guards the group: the other values must be defined along with it, or the file does
    // not compile.
    deployment(FeedbackEndpoints::webOriginKey, ORLO_TRACKER_WEB_ORIGIN);
    deployment(FeedbackEndpoints::apiOriginKey, ORLO_TRACKER_API_ORIGIN);
    deployment(FeedbackEndpoints::repositoryKey, ORLO_TRACKER_REPOSITORY);
    deployment(FeedbackEndpoints::clientIdKey, ORLO_TRACKER_CLIENT_ID);
    deployment(FeedbackEndpoints::supportEmailKey, ORLO_SUPPORT_EMAIL);
    deployment(BuildInfo::websiteKey, ORLO_WEBSITE);
    deployment(FeedbackEndpoints::usageUrlKey, ORLO_USAGE_URL);
    deployment(FeedbackEndpoints::usageKeyKey, ORLO_USAGE_KEY);
#else
    Q_UNUSED(deployment);
#endif
    return info;
}

std::optional<QUrl> BuildInfo::changelogURL(const QVariantMap& info)
{
    const QVariant site = info.value(websiteKey);
    if (site.typeId() != QMetaType::QString)
        return std::nullopt;
    QUrl url(site.toString(), QUrl::StrictMode);
    // A bare host name has no scheme and is refused here, as is any scheme other than http and
    // https.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/changelog"));
    return url;
}

// The type decides before the value does: the string "1" is on, but a number 1 is off.
bool DevTools::isOn(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString lowered = value.toString().toLower();
        return lowered == QLatin1String("true") || lowered == QLatin1String("yes") || lowered == QLatin1String("1");
    }
    return false;
}

std::optional<DevTools> DevTools::from(const QVariantMap& info)
{
    if (!isOn(info.value(QStringLiteral("OrloDevTools"))))
        return std::nullopt;
    const QVariant root = info.value(QStringLiteral("OrloRepoRoot"));
    if (root.typeId() != QMetaType::QString)
        return std::nullopt;
    QString path = root.toString();
    // Strips spaces and tabs at the ends only; inner ones stay. Two spaces, "/a b" and a tab give
    // start 2 and end 6, so four characters are kept.
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && (path.at(start) == u' ' || path.at(start) == u'\t'))
        ++start;
    while (end > start && (path.at(end - 1) == u' ' || path.at(end - 1) == u'\t'))
        --end;
    path = path.mid(start, end - start);
    if (path.isEmpty())
        return std::nullopt;
    return DevTools{path};
}

QStringList DevTools::arguments(const std::optional<QString>& worktree, bool buildOnly)
{
    QStringList args;
    if (worktree)
        args.append(*worktree);
    if (buildOnly)
        args.append(QStringLiteral("--build-only"));
    return args;
}

DevTools::BuildResult DevTools::runScript(const QString& script, const std::optional<QString>& worktree, bool buildOnly,
                                          int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(script, arguments(worktree, buildOnly));
    if (!process.waitForStarted(10000))
        return {1, QStringLiteral("Couldn't run %1: %2").arg(script, process.errorString())};
    // A script that reads its input sees the end of it at once instead of waiting for text.
    process.closeWriteChannel();
    QByteArray output;
    QElapsedTimer clock;
    // Started after the script is up, so the wait for the start is not counted against timeoutMs.
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0) {
            process.kill();
            process.waitForFinished(5000);
            break;
        }
        // Waits in slices of at most a second, so the state and the time left are checked again
        // even when the script is silent. With 1500 ms in all, a silent script gets one wait of
        // 1000 and then about 500.
        process.waitForReadyRead(std::min(left, 1000));
        output += process.readAll();
    }
    output += process.readAll();
    // Decoded in one piece at the end, since a read may stop in the middle of a multi-byte
    // character.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        text.clear();
    // A script that crashed or was killed at the timeout gives 1, the same status as one that
    // never started.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
    return {status, text};
}

bool DevTools::spawnScript(const QString& script, const std::optional<QString>& worktree)
{
    return QProcess::startDetached(script, arguments(worktree, false));
}

} // namespace orlo
