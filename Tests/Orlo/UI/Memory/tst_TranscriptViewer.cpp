// The transcript viewer over a real session index and memory-card store: the
// chat and summary pages, who the summary says wrote it, the summary button's
// rules, and a refresh whose card is saved through the card store (one
// change reported) or whose save fails.

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "Orlo/UI/Memory/SessionSummaryRefreshSheet.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Orlo/UI/Theme/ThemeApplier.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

namespace {

// Both appearances: the application's palette and the terminal colours the
// page is painted on.
void render(QWidget& widget, const QString& name)
{
    // Without ORLO_RENDER_DIR this returns before it touches the palette or the appearance, so an
    // ordinary run skips the two 400 ms waits in each call.
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ThemeApplier::palette(dark));
        DesktopAppearance::instance()->setOverride(dark ? Appearance::dark : Appearance::light);
        widget.update();
        QTest::qWait(400); // the page paints
        widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
    // The loop ends on the dark pass, so both settings are put back here; otherwise later pages
    // and tests would start dark.
    QApplication::setPalette(ThemeApplier::palette(false));
    DesktopAppearance::instance()->setOverride(std::nullopt);
}

// Only the author varies between callers. The session id "s1" is the one init() puts in the index,
// so a captured card belongs to the session the viewers open.
MemoryCard card(const QString& author)
{
    MemoryCard c;
    c.sessionId = QStringLiteral("s1");
    c.repoPath = QStringLiteral("/r");
    c.branch = QStringLiteral("main");
    c.agent = QStringLiteral("claude-code");
    c.author = author;
    c.createdAt = QDateTime::fromString("2026-12-14T09:00:00Z", Qt::ISODate);
    c.objective = QStringLiteral("Teach the parser about fences");
    c.status = QStringLiteral("Half done");
    c.next = QStringLiteral("Add the failing test");
    return c;
}

} // namespace

// Each test works on its own index, intent store and card store, rebuilt by init(), and wires the
// panel to them through the Actions callbacks.
class TranscriptViewerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every data row, so the five rows of
    // writerOfTheSummary get five rounds.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The round number gives each run new files, index1.sqlite3 with memory1, then
        // index2.sqlite3 with memory2. A card saved by one test therefore can't turn another's
        // "Create Summary" into "Refresh Summary".
        const QString database = m_dir.filePath(QStringLiteral("index%1.sqlite3").arg(++m_round));
        m_index = *SessionIndex::open(database);
        IntentStoreError error;
        // The intent store opens the same database file as the session index.
        m_store = IntentStore::open(database, error);
        m_cards = std::make_unique<MemoryCards>(m_store, m_dir.filePath(QStringLiteral("memory%1").arg(m_round)));
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // The .codex folder in the transcript path is the only thing in this fixture that points
        // to Codex; the refresh test relies on it when it expects the agent name "Codex".
        QVERIFY(m_index->upsertSession("s1", "/r", at, std::nullopt, QStringLiteral("/r"),
                                       QStringLiteral("/home/u/.codex/sessions/2026/12/14/s1.jsonl"), std::nullopt));
        QVERIFY(m_index->insertMessage("s1", QStringLiteral("user"), QStringLiteral("Teach the parser about fences."), at));
        QVERIFY(m_index->insertMessage("s1", QStringLiteral("assistant"), QStringLiteral("Done with the lexer."), at));
    }

    void writerOfTheSummary_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("writer");
        QTest::newRow("reaper") << "orlo-reaper" << "Orlo's reaper";
        QTest::newRow("refresh") << "orlo-refresh" << "Orlo at your request";
        QTest::newRow("user") << "user" << "you";
        QTest::newRow("agent") << "agent" << "the session's own agent";
        // An empty author is a marker for the test body, which then passes text that is no card at
        // all; the writer falls back to the session's own agent.
        QTest::newRow("unparsable") << "" << "the session's own agent";
    }

    void writerOfTheSummary()
    {
        QFETCH(QString, author);
        QFETCH(QString, writer);
        const QString markdown = author.isEmpty() ? QStringLiteral("not a card") : MemoryCardMarkdown::render(card(author));
        QCOMPARE(TranscriptViewerPanel::writer(markdown), writer);
        QVERIFY(TranscriptViewerPanel::summaryMarkdownPage(markdown)
                    .startsWith("> Summary written by " + writer + " \u2014 unverified.\n\n"));
    }

    void refreshSavedThroughTheCardStore()
    {
        // Starts with no permits, so the refresh callback blocks in acquire() until the test calls
        // release(). That holds the sheet in "reading" long enough to check it. The callback has
        // to run off the GUI thread, or the wait would block the test itself.
        QSemaphore release;
        TranscriptViewerPanel::Actions actions;
        actions.summaryProvider = [this](const QString& id) { return m_cards->cardMarkdown(id); };
        actions.onSaveSummary = [this](const MemoryCard& c) { return m_cards->capture(c).ok(); };
        actions.refresh = [&](const SessionSummaryRefreshInput& input) {
            release.acquire();
            MemoryCard proposed = card(QStringLiteral("orlo-refresh"));
            // The card takes the id the panel passed in, so the lookup of "s1" after the save also
            // shows that the right session was handed over.
            proposed.sessionId = input.sessionId;
            return SessionSummaryRefreshResult{proposed};
        };
        HistoryRow row{"s1", "Teach the parser about fenced code blocks and keep the info string", QDateTime::currentDateTime(),
                       QStringLiteral("work"), std::nullopt, HistoryRowStatus::completed};
        TranscriptViewerPanel viewer(row, m_index, actions);
        viewer.resize(820, 520);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // No card has been captured in this round, so the button offers to create one and there is
        // no second page to pick.
        QCOMPARE(viewer.summaryButton()->text(), QStringLiteral("Create Summary"));
        QVERIFY(!viewer.findChild<QWidget*>("chatSummaryPicker")->isVisibleTo(&viewer));
        QCOMPARE(viewer.summaryAgentName(), std::optional<QString>("Codex"));
        render(viewer, "transcript-chat");

        // Set up before the click, so the count covers the whole refresh, from opening the sheet
        // to saving.
        QSignalSpy changed(m_cards.get(), &MemoryCards::cardsChanged);
        viewer.summaryButton()->click();
        QTRY_VERIFY(viewer.sheet());
        QCOMPARE(viewer.sheet()->shownState(), QStringLiteral("reading"));
        // The button stays disabled while the sheet is up, so a second refresh can't be started
        // over the first.
        QVERIFY(!viewer.summaryButton()->isEnabled());
        QCOMPARE(viewer.sheet()->findChild<QLabel*>("agentLine")->text(),
                 QStringLiteral("Runs one background pass with Codex, using this session's account."));
        release.release();
        QTRY_COMPARE(viewer.sheet()->shownState(), QStringLiteral("ready"));
        render(*viewer.sheet(), "refresh-sheet");
        viewer.sheet()->saveButton()->click();
        // A successful save closes the sheet, perhaps only after events are processed, hence the
        // retrying check.
        QTRY_VERIFY(!viewer.sheet());
        QCOMPARE(changed.count(), 1);
        // Nothing in the test asked for the summary page: the panel turns to it by itself after
        // the save.
        QVERIFY(viewer.showsSummary());
        QCOMPARE(viewer.summaryButton()->text(), QStringLiteral("Refresh Summary"));
        // Read back from the card store rather than from the viewer, so this proves that the card
        // was stored and not merely displayed.
        QCOMPARE(MemoryCardMarkdown::parse(*m_cards->cardMarkdown(QStringLiteral("s1")))->author, QStringLiteral("orlo-refresh"));
        render(viewer, "transcript-summary");
        viewer.setShowSummary(false);
        QVERIFY(!viewer.showsSummary());
    }

    void failedSaveKeepsThePreviousCard()
    {
        // Captured before the viewer is built, so the viewer starts with a summary and its button
        // reads "Refresh Summary" from the outset.
        QVERIFY(m_cards->capture(card(QStringLiteral("agent"))).ok());
        const QString before = *m_cards->cardMarkdown(QStringLiteral("s1"));
        TranscriptViewerPanel::Actions actions;
        actions.summaryProvider = [this](const QString& id) { return m_cards->cardMarkdown(id); };
        // Refuses the save without touching the store, which is how the sheet learns of a failure:
        // by a false return.
        actions.onSaveSummary = [](const MemoryCard&) { return false; };
        // A plain label takes the place of the chat page, which this test doesn't look at.
        actions.chatView = [](const QString&, QWidget* parent) { return new QLabel(parent); };
        actions.refresh = [](const SessionSummaryRefreshInput&) {
            return SessionSummaryRefreshResult{card(QStringLiteral("orlo-refresh"))};
        };
        TranscriptViewerPanel viewer({"s1", "t", {}, std::nullopt, std::nullopt, HistoryRowStatus::completed}, m_index, actions);
        viewer.show();
        QCOMPARE(viewer.summaryButton()->text(), QStringLiteral("Refresh Summary"));
        viewer.startSummaryRefresh();
        QTRY_COMPARE(viewer.sheet()->shownState(), QStringLiteral("ready"));
        viewer.sheet()->saveButton()->click();
        // Checked without retrying: the failure must be on the sheet by the time click() returns,
        // and the sheet must still be open to show it.
        QCOMPARE(viewer.sheet()->shownState(), QStringLiteral("failed"));
        QCOMPARE(viewer.sheet()->failureText(),
                 QStringLiteral("Couldn't save the summary. Your previous memory card is unchanged."));
        // The proposed card has another author, so its markdown would differ from the earlier text
        // if it had leaked into the viewer.
        QCOMPARE(viewer.summaryMarkdown(), std::optional(before));
    }

    void liveSessionCannotBeSummarised()
    {
        TranscriptViewerPanel::Actions actions;
        actions.chatView = [](const QString&, QWidget* parent) { return new QLabel(parent); };
        // The status is what matters here: the same session is given as live instead of completed.
        // The tooltip check below ties the disabled button to that reason.
        TranscriptViewerPanel viewer({"s1", "t", {}, std::nullopt, std::nullopt, HistoryRowStatus::live}, m_index, actions);
        QVERIFY(!viewer.summaryButton()->isEnabled());
        QCOMPARE(viewer.summaryButton()->toolTip(), QStringLiteral("A summary can be created after the session stops"));
    }

private:
    // Declared first and so destroyed last, after the members that use files inside it have been
    // released.
    QTemporaryDir m_dir;
    int m_round = 0;
    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<IntentStore> m_store;
    std::unique_ptr<MemoryCards> m_cards;
};

// The panel and its sheet are widgets, so the test needs the full QApplication this macro creates.
QTEST_MAIN(TranscriptViewerTest)
#include "tst_TranscriptViewer.moc"
