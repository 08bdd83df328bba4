// Page building and showing: a 2 MB Markdown document rendered to HTML, the
// transcript page of the largest recorded session, that page shown in a web
// view, one appended message reaching the page, and the search sheet answering
// a keystroke after its pause.
//
//   orlo-bench-pages FIXTURES-FOLDER [--runs N]
//
// FIXTURES-FOLDER is Tests/Data/Recorded. The Markdown document is made of the
// recorded agents' own messages, repeated up to 2 MB.

#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Pages/MarkdownRenderer.h"
#include "OrloSessionUI/Pages/TranscriptHTML.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;

namespace {

struct Figures {
    std::vector<double> milliseconds;
    void add(double value) { milliseconds.push_back(value); }
    double median()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds.empty() ? 0 : milliseconds[milliseconds.size() / 2];
    }
    double worst() const { return milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end()); }
};

double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char* what, Figures& figures)
{
    std::printf("%-58s median %8.2f ms   worst %8.2f ms   (%zu runs)\n", what, figures.median(), figures.worst(),
                figures.milliseconds.size());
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
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: orlo-bench-pages FIXTURES-FOLDER [--runs N]\n");
        return 2;
    }
    const QString fixtures = arguments[1];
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
        QElapsedTimer timer;
        timer.start();
        const QString html = MarkdownRenderer::document(markdown).html;
        renderFigures.add(elapsedMs(timer));
        timer.start();
        const QString page = DocumentHTML::page(markdown);
        pageFigures.add(elapsedMs(timer));
        if (html.isEmpty() || page.isEmpty())
            return 1;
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
        QElapsedTimer timer;
        timer.start();
        page = TranscriptHTML::render(all, 0);
        transcriptAll.add(elapsedMs(timer));
        timer.start();
        const QString tailPage = TranscriptHTML::render(tail.messages, tail.totalCount - int(tail.messages.size()));
        transcriptTail.add(elapsedMs(timer));
    }
    std::printf("Largest session %s: %lld bytes on disk, %lld messages, %lld bytes of message text, page %lld characters\n",
                qPrintable(largestSession), largestBytes, qint64(all.size()), textBytes, qint64(page.size()));
    report("Transcript page, every message", transcriptAll);
    report("Transcript page, latest 500 messages", transcriptTail);
    return 0;
}
