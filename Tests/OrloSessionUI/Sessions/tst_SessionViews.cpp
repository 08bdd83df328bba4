/*
 * Runs the session detail page and the search sheet against real index files in a temporary
 * directory, one written message by message and one filled from recorded transcripts. The detail
 * view's queries pass through a wrapper that counts them, records how many messages each append
 * skips, and can hold or fail them, so a case can place an event at an exact point of a running
 * query. Writing messages and reporting them are separate steps: a case stores messages first,
 * then emits the shared notification the view listens to. Most detail cases share one view, so
 * each uses its own session name and resets the counters before switching. The cases build on that
 * order, since one of them uses the shared view before showing its own session.
 */
#include "OrloSessionUI/Sessions/SearchView.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloWebEngine/DocumentWebView.h"

#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include "Support/TestSupport.h"
#include "Support/WebPage.h"

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace orlo;
using test::evaluate;

namespace {

// Message k is stamped k seconds after this fixed time, so the order of messages never depends on
// the clock.
const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Holds background queries while closed.
class Gate {
public:
    // Holds only queries that reach pass() from now on; one that is already through carries on.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Wakes every waiter, since more than one query may be held at once.
        m_changed.notify_all();
    }
    // Blocks the calling thread until the gate is open, and returns at once if it already is. It
    // must not run on the test's own thread, which is the one that calls open().
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
};

// The real index's queries, counted and held at the gate.
struct CountedQueries {
    // The counters and the failure switch are atomic because the queries use them from background
    // threads while the test reads or sets them.
    std::atomic<int> tails{0};
    std::atomic<int> appends{0};
    std::atomic<bool> failTail{false};
    std::mutex mutex;
    // The skip count of each append query, in the order they started. It shows how many messages
    // the view believed it had at that moment.
    QList<int> skipped;
    Gate gate;

    // Clears counts and the failure switch but leaves the gate alone, so a case that closes the
    // gate has to open it again before the next one.
    void reset()
    {
        tails = 0;
        appends = 0;
        failTail = false;
        std::lock_guard lock(mutex);
        skipped.clear();
    }

    // The returned functions keep a pointer to this object, so it has to outlive the view and any
    // query still running.
    SessionDetailView::Queries wrap(const std::shared_ptr<SessionIndex>& index)
    {
        const SessionDetailView::Queries real = SessionDetailView::queries(index);
        return {
            [this, real](const QString& id, int limit) -> Result<TranscriptPage> {
                // Counted before the gate, so a test can see that a query has started while it is
                // still held.
                ++tails;
                gate.pass();
                // Checked after the gate and before the index is read: whatever was set or written
                // while the query was held takes effect.
                if (failTail)
                    return Result<TranscriptPage>::failure(QStringLiteral("no such table"));
                return real.transcriptTail(id, limit);
            },
            [this, real](const QString& id, int skipping) {
                {
                    std::lock_guard lock(mutex);
                    skipped.append(skipping);
                }
                // Raised after the skip count is stored, so a test that has seen n appends finds
                // at least n entries in the list.
                ++appends;
                gate.pass();
                return real.messages(id, skipping);
            },
        };
    }
};

// Stores messages numbered from up to from + count - 1 in one transaction, even numbers as user
// and odd as assistant. For example, from 3 with count 1 adds "burst message 3" by the assistant
// at 09:00:03. A failed QVERIFY in here marks the test failed but returns only from this helper,
// not from the calling case.
void addMessages(SessionIndex& index, const QString& session, int from, int count)
{
    QVERIFY(index.transaction([&]() -> Status {
                     if (Status s = index.upsertSession(session, QStringLiteral("/work/app"), start, {}, {}, {}, {}); !s.ok())
                         return s;
                     for (int k = from; k < from + count; ++k) {
                         if (Status s = index.insertMessage(session, k % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                                            QStringLiteral("%1 message %2").arg(session).arg(k), start.addSecs(k));
                             !s.ok())
                             return s;
                     }
                     return Status::success();
                 })
                .ok());
}

// Stands in for the ingestor's report. The index pointer goes along because a view reacts only to
// reports about its own index.
void announce(SessionIndex& index, const QStringList& sessions)
{
    emit SessionIndexNotifications::shared().didIngest(&index, sessions);
}

// Counts the elements in the page itself. This can be lower than renderedCount(), which includes
// earlier messages the page leaves out.
int shownMessages(SessionDetailView& view)
{
    return evaluate(test::pageOf(view.webView()), QStringLiteral("document.querySelectorAll('.message').length")).toInt();
}

QString lastMessage(SessionDetailView& view)
{
    // The empty object stands in when the transcript has no children, so the result is an empty
    // string and not a script error.
    return evaluate(test::pageOf(view.webView()), QStringLiteral("(document.querySelector('#transcript').lastElementChild||{}).textContent"))
        .toString();
}

bool pageShown(SessionDetailView& view)
{
    // Not loading is no proof by itself, because the view is also idle while its first query runs;
    // the transcript element has to exist too. After a switch the old page would still meet both
    // conditions, so showSession() waits for a load first.
    return QTest::qWaitFor([&] { return !view.webView()->isLoading() && evaluate(test::pageOf(view.webView()), QStringLiteral("!!document.getElementById('transcript')")).toBool(); }, 15000);
}

} // namespace

class SessionViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<SessionIndex> m_index;
    // Searched by the sheet cases, and used as the foreign index when checking that a view ignores
    // reports of another one.
    std::shared_ptr<SessionIndex> m_recorded;

    // One view for the cases that switch it to their own session, so they
    // share one page process.
    CountedQueries m_queries;
    // Made by the first showSession() call. It is declared after the queries so that it is
    // destroyed before them.
    std::unique_ptr<SessionDetailView> m_view;

    std::unique_ptr<SessionDetailView> detailView(const QString& session, CountedQueries& queries)
    {
        auto view = std::make_unique<SessionDetailView>(session, m_index, queries.wrap(m_index));
        view->resize(700, 500);
        view->show();
        return view;
    }

    // The shared view switched to the session; waits for its page unless the
    // queries are held.
    SessionDetailView* showSession(const QString& session, bool wait = true)
    {
        if (!m_view) {
            m_view = detailView(session, m_queries);
        } else {
            // Set up before the switch, so that a load finishing quickly is not missed.
            QSignalSpy loaded(m_view->webView(), &DocumentWebView::pageLoaded);
            m_view->setSessionId(session);
            if (wait)
                loaded.wait(15000);
        }
        if (wait)
            pageShown(*m_view);
        return m_view.get();
    }

private slots:
    void cleanupTestCase() { m_view.reset(); }

    void initTestCase()
    {
        m_index = *SessionIndex::open(m_dir.filePath(QStringLiteral("index.sqlite3")));
        // More than the 500 messages a page shows, so the page has to leave some out.
        addMessages(*m_index, QStringLiteral("long"), 0, 1200);
        // The recorded Claude Code sessions, as the ingestor takes them in.
        m_recorded = *SessionIndex::open(m_dir.filePath(QStringLiteral("recorded.sqlite3")));
        SessionIngestor ingestor(m_recorded, std::make_shared<ClaudeTranscriptReader>());
        QDirIterator files(test::fixturePath(QStringLiteral("transcripts/claude")), {QStringLiteral("*.jsonl")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            QVERIFY(ingestor.ingest(files.next()).ok());
    }

    // ---- Detail view

    void showsTheLatestMessagesThenAppends()
    {
        CountedQueries& queries = m_queries;
        queries.reset();
        SessionDetailView* view = showSession(QStringLiteral("long"));
        QVERIFY(pageShown(*view));
        // All 1200 stored messages count as rendered, though only the latest 500 are in the page
        // and 1200 - 500 = 700 are mentioned as omitted. The next append therefore skips 1200, not
        // 500.
        QCOMPARE(view->renderedCount(), 1200);
        QCOMPARE(shownMessages(*view), 500);
        QCOMPARE(evaluate(test::pageOf(view->webView()), QStringLiteral("document.querySelector('.omitted').textContent")).toString(),
                 QStringLiteral("Showing the latest 500 messages; 700 earlier messages are available through Search."));
        QCOMPARE(lastMessage(*view), QStringLiteral("long message 1199"));

        addMessages(*m_index, QStringLiteral("long"), 1200, 2);
        QSignalSpy appended(view, &SessionDetailView::appended);
        announce(*m_index, {QStringLiteral("other"), QStringLiteral("long")});
        QVERIFY(appended.wait(10000));
        // 1200 messages were there before and 2 were added.
        QCOMPARE(appended.first(), (QList<QVariant>{qint64(1200), 2}));
        QCOMPARE(queries.skipped, QList<int>{1200});
        QCOMPARE(view->renderedCount(), 1202);
        QCOMPARE(shownMessages(*view), 502);
        QCOMPARE(lastMessage(*view), QStringLiteral("long message 1201"));

        // Nothing new: the page stays as it is.
        announce(*m_index, {QStringLiteral("long")});
        QTRY_COMPARE(queries.appends.load(), 2);
        // The count only shows that the second query started; the pause lets its empty result
        // arrive before the page is checked.
        QTest::qWait(100);
        QCOMPARE(appended.count(), 1);
        QCOMPARE(shownMessages(*view), 502);

        // Reports of other sessions, or of another index, ask nothing.
        announce(*m_index, {QStringLiteral("other")});
        announce(*m_recorded, {QStringLiteral("long")});
        QTest::qWait(200);
        QCOMPARE(queries.appends.load(), 2);
    }

    void reportsDuringAnAppendCollapseIntoOne()
    {
        addMessages(*m_index, QStringLiteral("burst"), 0, 3);
        CountedQueries& queries = m_queries;
        queries.reset();
        SessionDetailView* view = showSession(QStringLiteral("burst"));
        QVERIFY(pageShown(*view));
        // Closed only once the page is up, because the tail query passes the same gate.
        queries.gate.close();
        addMessages(*m_index, QStringLiteral("burst"), 3, 1);
        announce(*m_index, {QStringLiteral("burst")});
        QTRY_COMPARE(queries.appends.load(), 1);
        // The held query has not read the index yet, so it will also find these two messages.
        addMessages(*m_index, QStringLiteral("burst"), 4, 2);
        for (int k = 0; k < 3; ++k)
            announce(*m_index, {QStringLiteral("burst")});
        // Three reports during the held query start no further one. They are remembered together
        // as a single catch-up, which runs when the query is done.
        QTest::qWait(100);
        QCOMPARE(queries.appends.load(), 1);
        queries.gate.open();
        QTRY_COMPARE(shownMessages(*view), 6);
        QTest::qWait(200);
        QCOMPARE(queries.appends.load(), 2);
        // The held query read all three new messages; the catch-up finds none.
        QCOMPARE(queries.skipped, (QList<int>{3, 6}));
    }

    void reportBeforeTheFirstPageIsServedAfterIt()
    {
        addMessages(*m_index, QStringLiteral("early"), 0, 2);
        CountedQueries& queries = m_queries;
        queries.reset();
        queries.gate.close();
        // Uses the shared view directly, so an earlier case must have created it. The spy is in
        // place before the switch because showSession() is told not to wait: the page cannot load
        // while its tail query is held.
        QSignalSpy loaded(m_view->webView(), &DocumentWebView::pageLoaded);
        SessionDetailView* view = showSession(QStringLiteral("early"), false);
        addMessages(*m_index, QStringLiteral("early"), 2, 1);
        announce(*m_index, {QStringLiteral("early")});
        QTest::qWait(100);
        // With the tail still outstanding, the view does not know how many messages to skip, so
        // the report has to wait for the page.
        QCOMPARE(queries.appends.load(), 0);
        queries.gate.open();
        QVERIFY(loaded.wait(15000));
        // The tail already held the third message: the catch-up finds nothing.
        QTRY_COMPARE(queries.appends.load(), 1);
        QCOMPARE(queries.skipped, QList<int>{3});
        QCOMPARE(shownMessages(*view), 3);
    }

    void switchingSessionsDropsTheRunningAppend()
    {
        addMessages(*m_index, QStringLiteral("first"), 0, 2);
        addMessages(*m_index, QStringLiteral("second"), 0, 1);
        CountedQueries& queries = m_queries;
        queries.reset();
        SessionDetailView* view = showSession(QStringLiteral("first"));
        QVERIFY(pageShown(*view));
        queries.gate.close();
        addMessages(*m_index, QStringLiteral("first"), 2, 1);
        announce(*m_index, {QStringLiteral("first")});
        QTRY_COMPARE(queries.appends.load(), 1);
        // The append for the first session is still held here. Once released it returns that
        // session's third message, which must not reach the new page: one message and a count of 1
        // are expected.
        view->setSessionId(QStringLiteral("second"));
        queries.gate.open();
        QTRY_COMPARE(lastMessage(*view), QStringLiteral("second message 0"));
        QTest::qWait(200);
        QCOMPARE(shownMessages(*view), 1);
        QCOMPARE(view->renderedCount(), 1);
    }

    void failingTailShowsAnEmptyPageAndCatchesUp()
    {
        addMessages(*m_index, QStringLiteral("broken"), 0, 4);
        CountedQueries& queries = m_queries;
        queries.reset();
        queries.failTail = true;
        SessionDetailView* view = showSession(QStringLiteral("broken"));
        QVERIFY(pageShown(*view));
        // A failed tail leaves the count at 0, so the next append skips nothing and brings in all
        // four messages. The switch affects tail queries only, which is why the append succeeds
        // while it is still set.
        QCOMPARE(view->renderedCount(), 0);
        QCOMPARE(shownMessages(*view), 0);
        announce(*m_index, {QStringLiteral("broken")});
        QTRY_COMPARE(shownMessages(*view), 4);
        QCOMPARE(view->renderedCount(), 4);
    }

    void removedViewIgnoresQueriesInFlight()
    {
        addMessages(*m_index, QStringLiteral("gone"), 0, 1);
        // Separate queries, so the counts belong to this view alone. They are declared before the
        // view because its wrapped queries point to them.
        CountedQueries queries;
        auto view = detailView(QStringLiteral("gone"), queries);
        QVERIFY(pageShown(*view));
        queries.gate.close();
        announce(*m_index, {QStringLiteral("gone")});
        QTRY_COMPARE(queries.appends.load(), 1);
        // The query is held until after this line, so destroying the view must not wait for it, or
        // the test would hang.
        view.reset();
        announce(*m_index, {QStringLiteral("gone")});
        queries.gate.open();
        // Lets the released query finish while its counters still exist, and gives a wrongly
        // started second one time to show.
        QTest::qWait(200);
        QCOMPARE(queries.appends.load(), 1);
    }

    void linksInMessagesLeaveTheView()
    {
        m_index->transaction([&] {
            m_index->upsertSession(QStringLiteral("links"), QStringLiteral("/work/app"), start, {}, {}, {}, {});
            return m_index->insertMessage(QStringLiteral("links"), QStringLiteral("assistant"),
                                          QStringLiteral("See [the docs](https://example.com/docs) and [notes](notes.md)."), start);
        });
        CountedQueries& queries = m_queries;
        queries.reset();
        SessionDetailView* view = showSession(QStringLiteral("links"));
        QList<QUrl> opened;
        view->webView()->openExternally = [&opened](const QUrl& url) { opened.append(url); };
        QVERIFY(pageShown(*view));
        const QUrl page = test::pageOf(view->webView())->url();
        QVERIFY(test::click(view->webView(), QStringLiteral("a[href^=https]")));
        QTRY_COMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs"))});
        // A relative link is neither handed out nor followed: the list stays at one entry and the
        // page keeps its address.
        QVERIFY(test::click(view->webView(), QStringLiteral("a[href='notes.md']")));
        QTest::qWait(300);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(test::pageOf(view->webView())->url(), page);
        QCOMPARE(shownMessages(*view), 1);
    }

    // ---- Search sheet

    void typingSearchesAfterThePause()
    {
        QList<QString> asked;
        SearchView sheet(
            [&](const QString& query) {
                asked.append(query);
                return m_recorded->search(query);
            },
            {}, {});
        sheet.show();
        QTest::keyClicks(sheet.field(), QStringLiteral("the"));
        // Half the pause is too short for a search. The three keys then lead to one query for
        // "the", not one for each key.
        QTest::qWait(SearchView::typingPauseMs / 2);
        QVERIFY(asked.isEmpty());
        QTRY_COMPARE(asked, QList<QString>{QStringLiteral("the")});
        QVERIFY(!sheet.results().isEmpty());

        // Cleared: the list empties after the pause without asking.
        sheet.field()->clear();
        QTRY_VERIFY(sheet.results().isEmpty());
        QCOMPARE(asked.size(), 1);

        // Spaces are searched as typed.
        QTest::keyClicks(sheet.field(), QStringLiteral("  "));
        // Only a truly empty field skips the search; the text is not trimmed first.
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked.last(), QStringLiteral("  "));

        // Return searches at once; the pending search still runs.
        sheet.field()->clear();
        QTest::keyClicks(sheet.field(), QStringLiteral("file"));
        QTest::keyClick(sheet.field(), Qt::Key_Return);
        // Return runs the search before keyClick() comes back, making three queries. The timer
        // started by typing is not cancelled and brings the fourth.
        QCOMPARE(asked.size(), 3);
        QVERIFY(!sheet.results().isEmpty());
        QTRY_COMPARE(asked.size(), 4);
        QCOMPARE(asked.last(), QStringLiteral("file"));
    }

    void rowsAndChoosing()
    {
        QVERIFY(m_recorded->setCustomTitle(QStringLiteral("fa812bfe-b295-4cca-9c2f-fdf01028cb46"),
                                           QStringLiteral("Zebra crossing plan"))
                    .ok());
        QList<QString> events;
        SearchView sheet(SearchView::searchIn(m_recorded),
                         [](const QString& session) -> std::optional<QString> {
                             // Only sessions whose id starts with f get an account label, which
                             // includes the one titled above.
                             if (session.startsWith(u'f'))
                                 return QStringLiteral("work@example.com");
                             return std::nullopt;
                         },
                         [&events](const QString& session) { events.append(QStringLiteral("select ") + session); });
        connect(&sheet, &SearchView::closeRequested, this, [&events] { events.append(QStringLiteral("close")); });
        sheet.show();

        // A phrase found in several messages of one session: one row each.
        sheet.field()->setText(QStringLiteral("the"));
        // Called directly, so the results are there on the next line without waiting for the
        // typing pause.
        sheet.runSearch();
        QMap<QString, int> rowsPerSession;
        for (const SearchResult& result : sheet.results()) {
            QVERIFY(result.snippet.contains(u'['));
            QVERIFY(!result.title);
            ++rowsPerSession[result.sessionId];
        }
        QVERIFY(std::any_of(rowsPerSession.begin(), rowsPerSession.end(), [](int rows) { return rows > 1; }));

        // Found by its title only: once, with the title.
        sheet.field()->setText(QStringLiteral("Zebra crossing"));
        sheet.runSearch();
        QCOMPARE(sheet.results().size(), 1);
        QCOMPARE(sheet.results().first().title, std::optional<QString>(QStringLiteral("Zebra crossing plan")));
        const QModelIndex row = sheet.list()->model()->index(0, 0);
        QCOMPARE(row.data().toString(), QStringLiteral("Zebra crossing plan"));
        QCOMPARE(row.data(Qt::UserRole + 2).toString(), QStringLiteral("work@example.com"));

        sheet.grab().save(m_dir.filePath(QStringLiteral("search.png")));
        QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {}, sheet.list()->visualRect(row).center());
        QTest::mouseDClick(sheet.list()->viewport(), Qt::LeftButton, {}, sheet.list()->visualRect(row).center());
        // The double click on the row that is already selected reports no second selection, only
        // the close.
        QCOMPARE(events, (QList<QString>{QStringLiteral("select fa812bfe-b295-4cca-9c2f-fdf01028cb46"), QStringLiteral("close")}));
    }

    void failingSearchShowsNothing()
    {
        SearchView sheet([](const QString&) { return Result<QList<SearchResult>>::failure(QStringLiteral("fts5: syntax error")); },
                         {}, {});
        sheet.field()->setText(QStringLiteral("x"));
        sheet.runSearch();
        QVERIFY(sheet.results().isEmpty());
        // A label that names no account shows none.
        SearchView unnamed(SearchView::searchIn(m_recorded), [](const QString&) { return std::nullopt; }, {});
        unnamed.field()->setText(QStringLiteral("the"));
        unnamed.runSearch();
        QVERIFY(!unnamed.results().isEmpty());
        // An empty string and a missing value compare equal here, so the row may provide either.
        QCOMPARE(unnamed.list()->model()->index(0, 0).data(Qt::UserRole + 2).toString(), QString());
    }
};

int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Declared after the application so that its widgets are destroyed before it.
    SessionViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SessionViews.moc"
