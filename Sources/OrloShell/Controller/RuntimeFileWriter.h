#pragma once

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloShell/Launch/RuntimeState.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace orlo {

// Writes runtime.json off the main thread, in order, and only the newest
// records: they change as every panel's program starts and ends (fifty at
// once when a workspace wakes), and a write may wait on a busy disk.
class RuntimeFileWriter {
public:
    explicit RuntimeFileWriter(QString path);
    // Waits for the write still queued.
    ~RuntimeFileWriter();

    void write(const RuntimeState& state);
    // Returns once the newest records are on file.
    void flush();

private:
    struct Pending {
        QMutex mutex;
        std::optional<RuntimeState> next;
    };

    QString m_path;
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
    SerialQueue m_queue; // last: it is drained before the rest goes
};

} // namespace orlo
