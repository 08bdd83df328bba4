/*
 * Saves the runtime records through a one-place slot: write() puts the newest state there and
 * queues a job only if the slot was empty, and the job empties the slot and saves what it took.
 */
#include "OrloShell/Controller/RuntimeFileWriter.h"

#include "OrloCore/Foundation/Log.h"

namespace orlo {

RuntimeFileWriter::RuntimeFileWriter(QString path) : m_path(std::move(path))
{
}

RuntimeFileWriter::~RuntimeFileWriter()
{
    m_queue.waitForDone();
}

void RuntimeFileWriter::write(const RuntimeState& state)
{
    QMutexLocker locker(&m_pending->mutex);
    const bool queued = m_pending->next.has_value();
    m_pending->next = state;
    if (queued)
        return; // the write queued already takes these records
    m_queue.run([pending = m_pending, path = m_path] {
        std::optional<RuntimeState> state;
        {
            QMutexLocker locker(&pending->mutex);
            // The slot is emptied under the lock but saved outside it, so write() does not wait
            // for the disk and a state arriving meanwhile queues a new job.
            state.swap(pending->next);
        }
        if (!state)
            return;
        const Status saved = state->save(path);
        if (!saved)
            log::failure(log::category("processes"), QStringLiteral("write runtime.json"), saved.reason());
    });
}

void RuntimeFileWriter::flush()
{
    m_queue.waitForDone();
}

} // namespace orlo
