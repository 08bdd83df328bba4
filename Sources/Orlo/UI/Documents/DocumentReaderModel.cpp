/*
 * Loads a document on a pool thread and hands the result back to the model's thread through a
 * queued call. show() sets up the watcher and the first load, the watcher calls reload() on later
 * changes, and stop() ends both. A counter raised by every stop and reload decides which load may
 * still publish its result.
 */
#include "DocumentReaderModel.h"

#include "OrloCore/Documents/DocumentFileWatcher.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"

#include <QPointer>
#include <QThreadPool>

namespace orlo {

using namespace std::chrono_literals;

DocumentReaderModel::DocumentReaderModel(Load load, QObject* parent) : QObject(parent), m_load(std::move(load))
{
    if (!m_load)
        m_load = standardLoad;
}

DocumentReaderModel::~DocumentReaderModel() = default;

std::pair<DocumentReaderState, std::optional<QString>> DocumentReaderModel::standardLoad(const QString& path)
{
    DocumentReaderState state = DocumentReaderState::read(path);
    if (state.kind != DocumentReaderState::Kind::loaded)
        return {state, std::nullopt};
    QString page = DocumentHTML::page(state.markdown);
    return {std::move(state), std::move(page)};
}

void DocumentReaderModel::show(const QString& path)
{
    if (m_path == path && m_watcher)
        return;
    stop();
    m_path = path;
    m_state.reset();
    m_html.reset();
    QPointer<DocumentReaderModel> self(this);
    m_watcher = std::make_unique<DocumentFileWatcher>(path, 150ms, [self] {
        if (self)
            self->reload();
    });
    reload();
    // Sent with the state still empty, so a listener can clear the old page; the load result
    // arrives later through the event loop.
    emit changed();
}

void DocumentReaderModel::stop()
{
    if (m_watcher) {
        m_watcher->stop();
        m_watcher.reset();
    }
    m_path.reset();
    // A load still running carries an older token and is dropped when it returns.
    ++m_generation;
}

void DocumentReaderModel::reload()
{
    if (!m_path)
        return;
    // From 0, a first show() raises this to 1 in stop() and to 2 here; if the file changes before
    // load 2 returns, the next reload takes 3 and result 2 is discarded.
    const quint64 token = ++m_generation;
    QPointer<DocumentReaderModel> self(this);
    QThreadPool::globalInstance()->start([self, token, path = *m_path, load = m_load] {
        auto [state, page] = load(path);
        QObject* target = self.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [self, token, state = std::move(state), page = std::move(page)] {
                if (!self || self->m_generation != token)
                    return;
                self->m_state = state;
                self->m_html = page;
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

} // namespace orlo
