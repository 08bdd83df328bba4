#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace orlo {

// The search path that the user's interactive login shell sets up, probed at
// most once per process and kept for every panel launch.
class LoginShellPath {
public:
    using Probe = std::function<std::optional<QString>(const QString& shellPath)>;

    // The instance of the process; its probe is runLoginShell.
    static LoginShellPath& shared();
    explicit LoginShellPath(Probe probe);

    // The parsed search path. The first call runs the probe with its shell path
    // (blocking: never call it on the main thread); every later call, and every
    // call made while the probe runs, returns the cached value at once (no value
    // while probing or when the probe failed). A failed probe is not retried.
    std::optional<QString> value(const std::optional<QString>& shellPath = std::nullopt);
    // The same, except that a call made while the probe runs waits for its
    // result (blocking: never call it on the main thread).
    std::optional<QString> waitForValue(const std::optional<QString>& shellPath = std::nullopt);

    // Starts the probe on the background pool (the start-up call) and hands the
    // result to done on receiver's thread; dropped when receiver is gone.
    void probeInBackground(QObject* receiver, std::function<void(std::optional<QString>)> done,
                           const std::optional<QString>& shellPath = std::nullopt);

    // The user's login shell: SHELL when set and not empty, else the shell of
    // the user's passwd entry, else /bin/sh.
    static QString userShell(const std::optional<QString>& shellVariable);
    static QString userShell();

    // Runs the shell with "-ilc" and a command that prints PATH between two
    // markers, input closed, in the application's environment. A shell whose
    // start-up files wait or never end is stopped after the time-out (its whole
    // process group). No value when it cannot start, times out or prints
    // something that is not UTF-8.
    static std::optional<QString> runLoginShell(const QString& shellPath,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The text between the first two "__ORLO_PATH__" markers, trimmed; no value
    // with fewer than two markers or nothing between them.
    static std::optional<QString> parse(const QString& output);

private:
    Probe m_probe;
    std::mutex m_lock;
    std::optional<QString> m_cached;
    bool m_didProbe = false;
    bool m_probing = false;
    std::condition_variable m_probed;
};

} // namespace orlo
