#pragma once

#include "OrloCore/Documents/DocumentReaderState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class DocumentFileWatcher;

// One shown document: watches its file, reads and renders it off the main
// thread at every settled change, and publishes the outcome. A load applies
// only while nothing newer started (a later reload, another document, a
// stop), so overlapping loads never apply out of order; a reload keeps the
// last page until the new one is ready. Main thread.
class DocumentReaderModel : public QObject {
    Q_OBJECT

public:
    // Reads and renders a file (off the main thread); default: the 2 MiB read
    // and the document page.
    using Load = std::function<std::pair<DocumentReaderState, std::optional<QString>>(const QString& path)>;

    explicit DocumentReaderModel(Load load = {}, QObject* parent = nullptr);
    ~DocumentReaderModel() override;

    // Shows the file: nothing when it is the one shown and watched; else
    // starts over blank, with a new watcher and a first load.
    void show(const QString& path);
    // Stops watching; the last page stays published.
    void stop();
    void reload();

    const std::optional<DocumentReaderState>& state() const { return m_state; }
    const std::optional<QString>& html() const { return m_html; }
    const std::optional<QString>& path() const { return m_path; }
    DocumentFileWatcher* watcher() const { return m_watcher.get(); }
    quint64 generation() const { return m_generation; }

    static std::pair<DocumentReaderState, std::optional<QString>> standardLoad(const QString& path);

signals:
    // A load was applied.
    void changed();

private:
    Load m_load;
    std::optional<DocumentReaderState> m_state;
    std::optional<QString> m_html;
    std::optional<QString> m_path;
    std::unique_ptr<DocumentFileWatcher> m_watcher;
    quint64 m_generation = 0;
};

} // namespace orlo
