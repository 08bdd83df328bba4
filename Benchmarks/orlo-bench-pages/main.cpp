// Page building and showing: a 2 MB Markdown document rendered to HTML, the
// transcript page of the largest recorded session, that page shown in a web
// view, one appended message reaching the page, and the search sheet answering
// a keystroke after its pause.
//
//   orlo-bench-pages [FIXTURES-FOLDER] [--runs N]
//
// FIXTURES-FOLDER defaults to the repository's Tests/Data/Recorded. The
// Markdown document is made of the recorded agents' own messages, repeated up
// to 2 MB. Web views need QT_QPA_PLATFORM=offscreen without a display, and
// QTWEBENGINE_DISABLE_SANDBOX=1 as root.

#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/MarkdownRenderer.h"
#include "OrloSessionUI/Pages/TranscriptHTML.h"
#include "OrloSessionUI/Sessions/SearchView.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloWebEngine/DocumentWebView.h"

#include "OrloCore/Watching/SessionIndexNotifications.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace orlo;

namespace {

struct Figures {
    std::vector<double> milliseconds;
    std::vector<double> cpu;
    void add(double value, double cpuValue = -1)
    {
        milliseconds.push_back(value);
        if (cpuValue >= 0)
            cpu.push_back(cpuValue);
    }
    double cpuMedian()
    {
        std::sort(cpu.begin(), cpu.end());
        return cpu.empty() ? -1 : cpu[cpu.size() / 2];
    }
    double median()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds.empty() ? 0 : milliseconds[milliseconds.size() / 2];
    }
    double worst() const { return milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end()); }
    double best() const { return milliseconds.empty() ? 0 : *std::min_element(milliseconds.begin(), milliseconds.end()); }
};

double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// This thread's processor time: what the work cost, whatever else the
// machine was doing.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(const char* what, Figures& figures)
{
    std::printf("%-52s median %8.2f   best %8.2f   worst %8.2f ms", what, figures.median(), figures.best(), figures.worst());
    if (!figures.cpu.empty())
        std::printf("   processor median %7.2f ms", figures.cpuMedian());
    std::printf("   (%zu runs)\n", figures.milliseconds.size());
}

// Runs the work once and records its wall and processor time.
template <class Work>
void timed(Figures& figures, Work work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    work();
    figures.add(elapsedMs(timer), threadCpuMs() - cpu);
}

// Runs the event loop until done() holds or 30 s pass; false on time-out.
template <class Done>
bool waitUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Shows the page and waits until it has loaded and been laid out whole (a
// script reads its height); the milliseconds it took.
double show(orlo::DocumentView& view, const QString& html)
{
    bool loaded = false;
    const auto connection = QObject::connect(&view, &orlo::DocumentView::pageLoaded, [&loaded] { loaded = true; });
    QElapsedTimer timer;
    timer.start();
    view.render({html, {}, {}, {}});
    waitUntil([&] { return loaded; });
    QObject::disconnect(connection);
    const auto laidOut = std::make_shared<bool>(false);
    view.runScript(QStringLiteral("document.documentElement.scrollHeight"), [laidOut](const QVariant&) { *laidOut = true; });
    waitUntil([&] { return *laidOut; });
    return elapsedMs(timer);
}

QStringList claudeTranscripts(const QString& fixtures)
{
    QStringList paths;
    QDirIterator it(fixtures + QStringLiteral("/transcripts/claude"), {QStringLiteral("*.jsonl")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString fixtures = arguments.size() > 1 && !arguments[1].startsWith(u"--")
        ? arguments[1]
        : QStringLiteral(ORLO_SOURCE_DIR "/Tests/Data/Recorded");
    int runs = 20;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments[at + 1].toInt());

    auto index = SessionIndex::open(QStringLiteral(":memory:"));
    if (!index) {
        std::fprintf(stderr, "index: %s\n", qPrintable(index.reason()));
        return 1;
    }
    SessionIngestor ingestor(*index, std::make_shared<ClaudeTranscriptReader>());
    QString largestSession;
    qint64 largestBytes = 0;
    for (const QString& path : claudeTranscripts(fixtures)) {
        if (Status status = ingestor.ingest(path); !status.ok())
            std::fprintf(stderr, "ingest %s: %s\n", qPrintable(path), qPrintable(status.reason()));
        const QFileInfo info(path);
        if (info.size() > largestBytes && !path.contains(u"/subagents/")) {
            largestBytes = info.size();
            largestSession = info.completeBaseName();
        }
    }

    // The document: every message of every session, Markdown as the agents
    // wrote it, until 2 MB.
    QString markdown;
    const auto sessions = (*index)->allSessions(QDateTime::currentDateTimeUtc()).valueOr({});
    while (markdown.size() < 2 * 1024 * 1024) {
        for (const SessionRecord& session : sessions) {
            for (const TranscriptMessage& message : (*index)->messages(session.id).valueOr({}))
                markdown += message.text + QStringLiteral("\n\n");
        }
    }
    markdown.truncate(2 * 1024 * 1024);

    Figures renderFigures;
    Figures pageFigures;
    for (int run = 0; run < runs; ++run) {
        timed(renderFigures, [&] { MarkdownRenderer::document(markdown); });
        timed(pageFigures, [&] { DocumentHTML::page(markdown); });
    }
    std::printf("Markdown document: %lld characters from %lld sessions\n", qint64(markdown.size()), qint64(sessions.size()));
    report("Markdown to HTML (document mode), 2 MB", renderFigures);
    report("Document page with contents column, 2 MB", pageFigures);

    const QList<TranscriptMessage> all = (*index)->messages(largestSession).valueOr({});
    const TranscriptPage tail = (*index)->transcriptTail(largestSession, 500).valueOr({});
    qint64 textBytes = 0;
    for (const TranscriptMessage& message : all)
        textBytes += message.text.toUtf8().size();
    Figures transcriptAll;
    Figures transcriptTail;
    QString page;
    for (int run = 0; run < runs; ++run) {
        timed(transcriptAll, [&] { page = TranscriptHTML::render(all, 0); });
        timed(transcriptTail, [&] { TranscriptHTML::render(tail.messages, tail.totalCount - int(tail.messages.size())); });
    }
    std::printf("Largest session %s: %lld bytes on disk, %lld messages, %lld bytes of message text, page %lld characters\n",
                qPrintable(largestSession), largestBytes, qint64(all.size()), textBytes, qint64(page.size()));
    report("Transcript page, every message", transcriptAll);
    report("Transcript page, latest 500 messages", transcriptTail);

    // Showing pages in a web view (after one page has warmed the engine up).
    {
        DocumentWebView view;
        view.resize(1000, 800);
        view.show();
        show(view, QStringLiteral("<p>warm-up</p>"));
        Figures transcriptShown;
        for (int run = 0; run < runs; ++run)
            transcriptShown.add(show(view, page + QStringLiteral("<!-- %1 -->").arg(run)));
        report("Largest session's transcript page shown in the view", transcriptShown);
        // The 2 MB document's page holds about 100,000 elements; it is shown
        // a few times only.
        // Once in a view of its own, as a document opens, and once in place
        // of the same page.
        Figures documentOpened;
        Figures documentShown;
        for (int run = 0; run < std::min(runs, 3); ++run) {
            DocumentWebView own;
            own.resize(1000, 800);
            own.show();
            show(own, QStringLiteral("<p>warm-up</p>"));
            documentOpened.add(show(own, DocumentHTML::page(markdown) + QStringLiteral("<!-- %1 -->").arg(run)));
            documentShown.add(show(own, DocumentHTML::page(markdown) + QStringLiteral("<!-- again %1 -->").arg(run)));
        }
        report("2 MB document page shown in a new view", documentOpened);
        report("2 MB document page shown in place of another", documentShown);
    }

    // One message reaching the live transcript: from the index's report to the
    // page having run the append (the query and the block's HTML in between).
    {
        SessionDetailView detail(largestSession, *index);
        detail.resize(1000, 800);
        detail.show();
        waitUntil([&] { return detail.renderedCount() > 0 && !detail.webView()->isLoading(); });
        Figures appendFigures;
        bool appended = false;
        QObject::connect(&detail, &SessionDetailView::appended, [&appended] { appended = true; });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int run = 0; run < runs; ++run) {
            const Status written = (*index)->transaction([&] {
                return (*index)->insertMessage(largestSession, QStringLiteral("assistant"),
                                               QStringLiteral("Run %1: the **change** is in `SessionIndex.cpp`.\n\n- one\n- two").arg(run),
                                               now.addSecs(run));
            });
            if (!written.ok())
                return 1;
            appended = false;
            QElapsedTimer timer;
            timer.start();
            emit SessionIndexNotifications::shared().didIngest(index->get(), {largestSession});
            if (!waitUntil([&] { return appended; }))
                return 1;
            appendFigures.add(elapsedMs(timer));
        }
        report("One message appended, report to page", appendFigures);
    }

    // The search sheet: one search per keystroke once the typing pause is
    // over, over the recorded sessions ten times over.
    {
        const auto messagesBySession = [&] {
            QList<std::pair<QString, QList<TranscriptMessage>>> all;
            for (const SessionRecord& session : sessions)
                all.append({session.id, (*index)->messages(session.id).valueOr({})});
            return all;
        }();
        qint64 rows = 0;
        for (int copy = 1; copy < 10; ++copy) {
            (*index)->transaction([&] {
                for (const auto& [id, messages] : messagesBySession) {
                    const QString copyId = id + QStringLiteral("-copy%1").arg(copy);
                    (*index)->upsertSession(copyId, QStringLiteral("/bench"), QDateTime::currentDateTimeUtc(), {}, {}, {}, {});
                    for (const TranscriptMessage& message : messages) {
                        (*index)->insertMessage(copyId, message.role, message.text, QDateTime::currentDateTimeUtc());
                        ++rows;
                    }
                }
                return Status::success();
            });
        }
        SearchView sheet(SearchView::searchIn(*index), [](const QString&) { return QStringLiteral("work@example.com"); }, {});
        sheet.show();
        Figures keystrokes;
        qint64 results = 0;
        for (int run = 0; run < std::max(1, runs / 5); ++run) {
            for (const QString& word : {QStringLiteral("session index"), QStringLiteral("test"), QStringLiteral("function")}) {
                for (int length = 1; length <= word.size(); ++length) {
                    sheet.field()->setText(word.left(length));
                    QElapsedTimer timer;
                    timer.start();
                    sheet.runSearch();
                    sheet.list()->repaint();
                    keystrokes.add(elapsedMs(timer));
                    results += sheet.results().size();
                }
            }
        }
        std::printf("Search sheet over %lld messages (%lld rows shown in all)\n", rows + qint64(markdown.size() > 0), results);
        report("Search and list for one keystroke", keystrokes);
    }
    return 0;
}
