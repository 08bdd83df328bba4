/*
 * Builds the process description for a panel from its inputs, or returns the reason for refusing
 * it. make layers the environment so that a later step overrides an earlier one, then picks the
 * command: an override run by the shell, the agent program itself, or a plain login shell. The
 * size check comes last because it needs the final executable, arguments and environment. Nothing
 * is started here.
 */
#include "PanelLaunchSpec.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/ArgumentLimits.h"
#include "OrloShell/Launch/LoginShellPath.h"
#include "OrloShell/Launch/OverrideComposition.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace orlo {

QStringList PanelLaunchSpec::pathEntries(const QString& path)
{
    QStringList entries;
    for (const QString& piece : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Trimming moves two indexes inward, so " /usr/bin :: /bin" gives "/usr/bin" and "/bin",
        // and a piece of blanks alone leaves begin equal to end and is dropped.
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && (piece[begin] == u' ' || piece[begin] == u'\t'))
            ++begin;
        while (end > begin && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        if (end > begin)
            entries.append(piece.mid(begin, end - begin));
    }
    return entries;
}

std::optional<QString> PanelLaunchSpec::seededPath(const std::optional<QString>& loginShellPath, const std::optional<QString>& inherited)
{
    if (!loginShellPath)
        return std::nullopt;
    const QStringList login = pathEntries(*loginShellPath);
    // An empty result would wipe out a usable inherited PATH, so the caller gets no value and
    // leaves PATH alone.
    if (login.isEmpty())
        return std::nullopt;
    QStringList merged;
    QSet<QString> seen;
    // The first occurrence wins: login "/a:/b" with inherited "/b:/c" gives "/a:/b:/c".
    for (const QStringList& list : {login, inherited ? pathEntries(*inherited) : QStringList()}) {
        for (const QString& entry : list) {
            if (!seen.contains(entry)) {
                seen.insert(entry);
                merged.append(entry);
            }
        }
    }
    return merged.join(QLatin1Char(':'));
}

QStringList PanelLaunchSpec::renderEnvironment(const QMap<QString, QString>& environment)
{
    QList<QByteArray> entries;
    entries.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.append((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    // The map's key order is not enough, because "=" takes part in the comparison: key A precedes
    // A1 in the map, yet "A1=x" sorts before "A=x".
    std::sort(entries.begin(), entries.end());
    QStringList rendered;
    rendered.reserve(entries.size());
    for (const QByteArray& entry : entries)
        rendered.append(QString::fromUtf8(entry));
    return rendered;
}

LaunchResult<PanelLaunchSpec> PanelLaunchSpec::make(const Inputs& in)
{
    if (!QFileInfo(in.cwd).isDir())
        return PanelLaunchError::missingWorkingDirectory(in.cwd);

    // The markers are stripped from the inherited variables before the other layers are added, so
    // a space can still set one on purpose.
    QMap<QString, QString> env = in.inheritedEnv;
    for (const QString& marker : in.agent.sessionMarkersToStrip)
        env.remove(marker);

    const std::optional<QString> inheritedPath = env.contains(QStringLiteral("PATH")) ? std::optional(env.value(QStringLiteral("PATH"))) : std::nullopt;
    if (const auto seeded = seededPath(in.loginShellPath, inheritedPath))
        env.insert(QStringLiteral("PATH"), *seeded);

    if (in.backend) {
        if (const auto* injected = in.backend->injection.asEnvironment())
            env.insert(injected->key, injected->value);
    }
    // The space's variables replace inherited and backend values, including the PATH seeded above,
    // but the configuration directory and terminal variables below still win over them.
    for (auto it = in.spaceEnv.cbegin(); it != in.spaceEnv.cend(); ++it)
        env.insert(it.key(), it.value());

    if (in.agent.configDirEnvVar) {
        if (in.configDir) {
            if (!QFileInfo(*in.configDir).isDir())
                return PanelLaunchError::missingConfigDirectory(*in.configDir);
            env.insert(*in.agent.configDirEnvVar, *in.configDir);
        } else {
            // Without a configuration directory the variable must go, or a value inherited or set
            // by the space would steer the agent away from its home configuration.
            env.remove(*in.agent.configDirEnvVar);
        }
    }

    const QString trimmedOverride = in.launchOverride ? text::trimmedWhitespaceAndNewlines(*in.launchOverride) : QString();

    env.remove(QStringLiteral("ORLO_BROWSER_SOCK"));
    env.remove(QStringLiteral("ORLO_BROWSER_TOKEN"));
    env.remove(QStringLiteral("NO_COLOR"));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    env.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Orlo"));

    const QString shell = LoginShellPath::userShell(in.shellPath);
    PanelLaunchSpec spec;
    if (!trimmedOverride.isEmpty()) {
        spec.executable = shell;
        const auto plan = OverrideComposition::plan(trimmedOverride, in.agent);
        // Forwarding needs both arguments to pass and an override that can take them; otherwise
        // the trimmed override runs unchanged, without "$@".
        if (in.program && !in.program->args.isEmpty() && plan.asComposed()) {
            // "orlo" becomes the shell's $0 and the program's arguments $1
            // onwards, which the command's "$@" forwards as they are.
            spec.args = QStringList{QStringLiteral("-ilc"), plan.asComposed()->command, QStringLiteral("orlo")} + in.program->args;
        } else {
            spec.args = {QStringLiteral("-ilc"), trimmedOverride};
        }
    } else if (in.program) {
        spec.executable = in.program->executable;
        if (in.backend) {
            if (const auto* injected = in.backend->injection.asArgv())
                spec.args = injected->arguments;
        }
        // Arguments injected by the backend stand before the program's own.
        spec.args += in.program->args;
    } else {
        spec.executable = shell;
        spec.args = {QStringLiteral("-l")};
    }
    spec.environment = renderEnvironment(env);
    spec.currentDirectory = in.cwd;

    if (const auto tooLong = ArgumentLimits::check(spec.executable, spec.args, spec.environment))
        return PanelLaunchError::argumentTooLong(*tooLong);
    return spec;
}

} // namespace orlo
