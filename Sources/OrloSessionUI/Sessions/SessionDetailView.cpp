/*
 * Loads the end of a transcript into a web view and then grows that page by scripts as the index
 * reports new messages. The load and the append both do their work through runInBackground, and
 * their callbacks return early unless generation and session id still match. m_renderedCount links
 * the two: a load sets it to the session's total, and an append fetches from there and moves it
 * on. Requests that come while a load or an append is busy only set m_appendPending, which
 * pageLoaded or appendFinished() turns into one more append.
 */
#include "OrloSessionUI/Sessions/SessionDetailView.h"

#include "OrloSessionUI/Pages/TranscriptHTML.h"
#include "OrloSessionUI/WebView/DocumentView.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace orlo {

SessionDetailView::Queries SessionDetailView::queries(const std::shared_ptr<SessionIndex>& index)
{
    return {
        [index](const QString& sessionId, int limit) { return index->transcriptTail(sessionId, limit); },
        [index](const QString& sessionId, int skipping) { return index->messages(sessionId, skipping); },
    };
}

// Only transcriptTail is tested, so a caller with its own queries has to fill in both. The
// defaults read m_index, which must therefore stay declared before m_queries.
SessionDetailView::SessionDetailView(const QString& sessionId, std::shared_ptr<SessionIndex> index, Queries queries,
                                     QWidget* parent)
    : QWidget(parent), m_sessionId(sessionId), m_index(std::move(index)),
      m_queries(queries.transcriptTail ? std::move(queries) : SessionDetailView::queries(m_index))
{
    m_webView = DocumentView::create({}, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    connect(m_webView, &DocumentView::pageLoaded, this, [this] {
        // The flag is cleared before the call because appendNewMessages() may have to set it
        // again.
        if (m_appendPending) {
            m_appendPending = false;
            appendNewMessages();
        }
    });
    // Reports come from the ingestor's thread; the connection delivers them
    // here on the main thread.
    m_observer = connect(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest, this,
                         &SessionDetailView::indexed);
    loadTranscriptTail();
}

SessionDetailView::~SessionDetailView()
{
    stop();
}

void SessionDetailView::setSessionId(const QString& sessionId)
{
    if (sessionId == m_sessionId)
        return;
    m_sessionId = sessionId;
    loadTranscriptTail();
}

// The callbacks are replaced even for an unchanged folder, since openFile may differ; only a new
// folder changes the page's base and needs a load.
void SessionDetailView::setWorkingFolder(const QString& folder, std::function<void(const QString& path)> openFile)
{
    DocumentView::Callbacks callbacks;
    callbacks.onFileLink = [openFile = std::move(openFile)](const QUrl& link) {
        if (!openFile)
            return false;
        openFile(link.toLocalFile());
        return true;
    };
    m_webView->setCallbacks(std::move(callbacks));
    if (folder == m_folder)
        return;
    m_folder = folder;
    loadTranscriptTail();
}

void SessionDetailView::stop()
{
    disconnect(m_observer);
    // Disconnecting ends new reports only; raising both generations makes callbacks already under
    // way return before they touch the view.
    ++m_loadGeneration;
    ++m_appendGeneration;
}

void SessionDetailView::indexed(SessionIndex* index, const QStringList& sessionIds)
{
    // The notifications object is shared, so reports about other indexes arrive here too.
    if (index == m_index.get() && sessionIds.contains(m_sessionId))
        appendNewMessages();
}

void SessionDetailView::loadTranscriptTail()
{
    // An append overtaken by this load returns early and never clears its own flag, so it is
    // cleared here.
    ++m_appendGeneration;
    m_appendInFlight = false;
    m_appendPending = false;
    m_initialLoadInFlight = true;
    const quint64 generation = ++m_loadGeneration;
    struct Loaded {
        qint64 total = 0;
        QString page;
    };
    runInBackground(
        this,
        [tail = m_queries.transcriptTail, sessionId = m_sessionId] {
            const TranscriptPage page = tail(sessionId, tailLimit).valueOr(TranscriptPage());
            // With 620 messages in the session and 500 returned, 120 are noted as omitted. A
            // failed query is rendered as a default TranscriptPage.
            const int omitted = std::max(0, page.totalCount - int(page.messages.size()));
            return Loaded{page.totalCount, TranscriptHTML::render(page.messages, omitted)};
        },
        [this, generation, sessionId = m_sessionId](Loaded loaded) {
            if (generation != m_loadGeneration || sessionId != m_sessionId)
                return;
            // The total, not the number shown: after 500 of 620 the next append skips 620, so
            // omitted messages are not fetched as new.
            m_renderedCount = loaded.total;
            m_initialLoadInFlight = false;
            // The closing slash makes the folder itself the base: a.txt against /w/ is /w/a.txt,
            // but against /w it would be /a.txt.
            const std::optional<QUrl> base = m_folder.isEmpty() ? std::nullopt
                                                                : std::optional(QUrl::fromLocalFile(m_folder + QLatin1Char('/')));
            m_webView->render({loaded.page, base, std::nullopt, std::nullopt});
        });
}

void SessionDetailView::appendNewMessages()
{
    if (m_appendInFlight || m_initialLoadInFlight || m_webView->isLoading()) {
        m_appendPending = true;
        return;
    }
    m_appendInFlight = true;
    const quint64 generation = ++m_appendGeneration;
    const qint64 from = m_renderedCount;
    struct Fetched {
        int count = 0;
        std::optional<QString> script;
    };
    runInBackground(
        this,
        [messages = m_queries.messages, sessionId = m_sessionId, from] {
            const QList<TranscriptMessage> fetched = messages(sessionId, int(from)).valueOr({});
            return Fetched{int(fetched.size()), TranscriptHTML::appendScript(fetched)};
        },
        [this, generation, from, sessionId = m_sessionId](Fetched fetched) {
            // Superseded by a new load, another session or a stop: whoever
            // replaced this append owns the state now.
            if (generation != m_appendGeneration || sessionId != m_sessionId)
                return;
            m_appendInFlight = false;
            if (!fetched.script) {
                appendFinished();
                return;
            }
            // Counted before the script has run: m_appendInFlight is already clear, so a report
            // may start another append meanwhile. From 620 with 3 fetched, that one starts at 623
            // and repeats nothing.
            m_renderedCount += fetched.count;
            QPointer<SessionDetailView> self(this);
            // orloAppend is the page's own function.
            m_webView->runScript(*fetched.script, [self, from, count = fetched.count](const QVariant&) {
                if (!self)
                    return;
                emit self->appended(from, count);
                self->appendFinished();
            });
        });
}

void SessionDetailView::appendFinished()
{
    if (m_appendPending) {
        m_appendPending = false;
        appendNewMessages();
    }
}

} // namespace orlo
