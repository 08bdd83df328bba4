#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The questions asked about a live process when deciding whether it is still
// the one a panel started. Tests replace it with a scripted probe.
class ProcessProbe {
public:
    virtual ~ProcessProbe() = default;
    virtual bool isAlive(qint32 pid) const = 0;
    virtual std::optional<qint32> processGroup(qint32 pid) const = 0;
    virtual std::optional<QString> executablePath(qint32 pid) const = 0;
    // Clock ticks after boot at which the process started.
    virtual std::optional<qint64> startTime(qint32 pid) const = 0;
    // The id of the running boot.
    virtual std::optional<QString> bootId() const = 0;
};

// The probe over the running system (signals, getpgid and /proc).
class SystemProcessProbe final : public ProcessProbe {
public:
    // Signal 0 succeeds, or fails with EPERM (another user's process).
    bool isAlive(qint32 pid) const override;
    // getpgid; no value when it fails.
    std::optional<qint32> processGroup(qint32 pid) const override;
    // The target of /proc/<pid>/exe (at most 1024 bytes, invalid UTF-8 replaced).
    std::optional<QString> executablePath(qint32 pid) const override;
    std::optional<qint64> startTime(qint32 pid) const override;
    std::optional<QString> bootId() const override;
};

} // namespace orlo
