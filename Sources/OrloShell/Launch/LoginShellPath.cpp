/*
 * Asks the user's login shell for its search path and caches the answer. The first caller of value
 * claims the probe under the lock, runs it unlocked, then stores the result and wakes the waiters.
 * The default probe starts the shell, which prints PATH between two markers, and parse cuts it out
 * of whatever else the start-up files print. The lock guards the cached value and both flags.
 */
#include "LoginShellPath.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloCore/Foundation/Text.h"

#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

namespace orlo {

namespace {

const QString marker = QStringLiteral("__ORLO_PATH__");

} // namespace

LoginShellPath& LoginShellPath::shared()
{
    static LoginShellPath instance([](const QString& shellPath) { return runLoginShell(shellPath); });
    return instance;
}

LoginShellPath::LoginShellPath(Probe probe) : m_probe(std::move(probe)) {}

std::optional<QString> LoginShellPath::value(const std::optional<QString>& shellPath)
{
    {
        std::lock_guard guard(m_lock);
        if (m_didProbe)
            return m_cached;
        // Both flags are set before the lock is released, so a second caller cannot start another
        // probe. The probe then runs unlocked, because a slow shell would otherwise block callers
        // that want an immediate answer.
        m_didProbe = true;
        m_probing = true;
    }
    std::optional<QString> parsed;
    if (const auto output = m_probe(shellPath.value_or(userShell())))
        parsed = parse(*output);
    {
        std::lock_guard guard(m_lock);
        m_cached = parsed;
        m_probing = false;
    }
    m_probed.notify_all();
    return parsed;
}

std::optional<QString> LoginShellPath::waitForValue(const std::optional<QString>& shellPath)
{
    {
        std::unique_lock guard(m_lock);
        if (m_didProbe) {
            // The condition is tested under the lock, so a probe that has already finished returns
            // at once and a spurious wake-up goes back to waiting.
            m_probed.wait(guard, [this] { return !m_probing; });
            return m_cached;
        }
    }
    return value(shellPath);
}

void LoginShellPath::probeInBackground(QObject* receiver, std::function<void(std::optional<QString>)> done,
                                       const std::optional<QString>& shellPath)
{
    // The task holds a plain pointer to this object, which must therefore outlive it; the shared
    // instance is a function-local static.
    runInBackground(
        receiver, [this, shellPath] { return value(shellPath); },
        [done = std::move(done)](std::optional<QString> path) { done(std::move(path)); });
}

QString LoginShellPath::userShell(const std::optional<QString>& shellVariable)
{
    if (shellVariable && !shellVariable->trimmed().isEmpty())
        return *shellVariable;
    // getpwuid_r: safe off the main thread.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; 16384 bytes are used then.
    QByteArray buffer(size > 0 ? size : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry also returns 0 but leaves found null, so both are checked before the shell
    // field is read.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell && *found->pw_shell)
        return QString::fromLocal8Bit(found->pw_shell);
    return QStringLiteral("/bin/sh");
}

QString LoginShellPath::userShell()
{
    const QByteArray shell = qgetenv("SHELL");
    return userShell(shell.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromLocal8Bit(shell)));
}

std::optional<QString> LoginShellPath::runLoginShell(const QString& shellPath, std::chrono::milliseconds timeout)
{
    ProcessRequest request;
    request.program = shellPath;
    // -i and -l make the shell interactive and a login shell, so the start-up files for both can
    // add to PATH. The marker is spelled out here and must stay equal to the constant that parse
    // splits on.
    request.arguments = {QStringLiteral("-ilc"), QStringLiteral("printf '%s%s%s' '__ORLO_PATH__' \"$PATH\" '__ORLO_PATH__'")};
    request.timeout = timeout;
    const ProcessResult result = ProcessRunner::runBlocking(request);
    // The exit code is not looked at: a shell that ends with an error may still have printed its
    // path.
    if (result.outcome == ProcessResult::Outcome::failedToStart || result.outcome == ProcessResult::Outcome::timedOut)
        return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of being held for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> LoginShellPath::parse(const QString& output)
{
    const QStringList pieces = output.split(marker);
    // "hi", marker, "/bin", marker, "bye" splits into three pieces with the path at index 1; a
    // single marker gives only two.
    if (pieces.size() < 3)
        return std::nullopt;
    const QString path = text::trimmedWhitespaceAndNewlines(pieces.at(1));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace orlo
