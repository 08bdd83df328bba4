#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class SessionIndex;

// Session titles made from each session's earliest user messages, for views
// that draw panel titles: reading is a lookup; a session not looked up yet is
// queued and read from the index off the main thread, in one query per batch,
// and `titlesChanged` fires when titles arrive. Main thread only.
class SessionTitleCache : public QObject {
    Q_OBJECT

public:
    // How many earliest user messages a title is made from.
    static constexpr int candidateCount = 5;
    // Reads the earliest user messages of the sessions; may run on any thread.
    using Reader = std::function<Result<QHash<QString, QStringList>>(const QStringList& sessionIds)>;

    explicit SessionTitleCache(Reader reader, QObject* parent = nullptr);
    explicit SessionTitleCache(std::shared_ptr<SessionIndex> index, QObject* parent = nullptr);

    // The cached title; none while it loads or when the session has none.
    // Queues a load for a session not seen before.
    std::optional<QString> title(const QString& sessionId);
    // Reads these sessions again (the index took in new lines for them).
    void invalidate(const QStringList& sessionIds);
    // Loads queued or in flight.
    bool isLoading() const { return !m_queued.isEmpty() || m_inFlight > 0; }

signals:
    void titlesChanged();

private:
    void queue(const QString& sessionId);
    void loadQueued();

    Reader m_reader;
    QHash<QString, std::optional<QString>> m_titles;
    QSet<QString> m_queued;
    bool m_scheduled = false;
    int m_inFlight = 0;
};

} // namespace orlo
