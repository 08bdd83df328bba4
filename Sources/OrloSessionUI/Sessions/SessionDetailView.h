#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionIndex.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace orlo {

class DocumentView;

// The transcript of one agent session, kept growing while the agent works:
// the latest 500 messages are loaded once (with a note on how many earlier
// ones are left out), then every message the session index takes in later is
// appended to the page without reloading it. Queries and page building run
// off the main thread; bursts of ingest reports collapse into one catch-up
// append. Links in messages follow the document view's rules: web and mail
// addresses and files go to the desktop, never into this view.
class SessionDetailView : public QWidget {
    Q_OBJECT

public:
    // The index questions the view asks, from background threads.
    struct Queries {
        std::function<Result<TranscriptPage>(const QString& sessionId, int limit)> transcriptTail;
        std::function<Result<QList<TranscriptMessage>>(const QString& sessionId, int skipping)> messages;
    };
    static Queries queries(const std::shared_ptr<SessionIndex>& index);

    static constexpr int tailLimit = 500;

    // Reports of ingests into `index` are followed; queries default to it.
    SessionDetailView(const QString& sessionId, std::shared_ptr<SessionIndex> index, Queries queries = {},
                      QWidget* parent = nullptr);
    ~SessionDetailView() override;

    const QString& sessionId() const { return m_sessionId; }
    // Shows another session from its latest messages.
    void setSessionId(const QString& sessionId);
    // Stops following the index; work in flight ends without effect.
    void stop();
    // Relative links in messages are read from the folder the session works
    // in, and the files links name go to openFile (a path), as a document's
    // links do, where a page without a folder follows no relative link.
    void setWorkingFolder(const QString& folder, std::function<void(const QString& path)> openFile);

    // How many of the session's messages, oldest first, the page accounts for
    // (shown, or counted in the note on earlier messages).
    qint64 renderedCount() const { return m_renderedCount; }
    DocumentView* webView() const { return m_webView; }

signals:
    // The messages after the first `from` were appended to the page.
    void appended(qint64 from, int count);

private:
    void loadTranscriptTail();
    void appendNewMessages();
    void indexed(SessionIndex* index, const QStringList& sessionIds);
    void appendFinished();

    QString m_sessionId;
    QString m_folder;
    std::shared_ptr<SessionIndex> m_index;
    Queries m_queries;
    DocumentView* m_webView = nullptr;
    QMetaObject::Connection m_observer;
    qint64 m_renderedCount = 0;
    // Raised to start a load or an append, and to cancel one in flight.
    quint64 m_loadGeneration = 0;
    quint64 m_appendGeneration = 0;
    bool m_appendInFlight = false;
    bool m_initialLoadInFlight = false;
    bool m_appendPending = false;
};

} // namespace orlo
