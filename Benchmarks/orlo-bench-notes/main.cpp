// Measures the project notes, the note editor, the document reader and the
// memory rail as a user meets them.
//
//   orlo-bench-notes [--notes N] [--rounds N] [--editor-only]
//
// --rounds repeats the editor's cases; --editor-only runs only them.
// ORLO_BENCH_VERBOSE=1 prints each search key and, for the editor, when each
// preview page was built and shown.
//
// - Search: N notes (default 500) of 2-50 KB in a project's docs/notes; a
//   query typed key by key into the notes pane, each key waited for: the
//   time from the key to its list, and the longest the main thread was
//   held meanwhile (a zero-interval probe timer's largest gap). For
//   comparison, the same search run on the main thread, as a read per key.
// - Document save: a 200 KB Markdown file shown in the reader is replaced
//   (written beside it and renamed over it, as editors save); the time from
//   the rename to the new page loaded in the web view.
// - Large document: a 2 MiB file read and rendered (off the main thread) and
//   the main thread's longest hold while the reader shows it.
// - Editor: 60 keys typed at the end of a body of a few words, 50 KB and
//   1 MiB: each key's handler, the main thread's whole processor time per key
//   (the preview page's update included), and the time from the last key to
//   the page showing it.
// - Memory rail: how many times opening a card reads its file.

#include "Support/BenchmarkMeasures.h"
#include "OrloCore/Documents/DocumentReaderState.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "Orlo/UI/Documents/DocumentReaderModel.h"
#include "Orlo/UI/Documents/DocumentReaderPane.h"
#include "Orlo/UI/Memory/MemoryRailView.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Notes/ProjectNotesPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orlo;

namespace {

const QStringList words{"release", "deploy", "parser", "fence", "token", "cache", "review", "branch", "worktree",
                        "sidebar", "terminal", "session", "index", "sqlite", "watcher", "inotify", "note", "agent",
                        "memory", "card", "rail", "editor", "preview", "search", "query", "latency", "thread"};

QString paragraph(QRandomGenerator& random, int length)
{
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked.append(words[random.bounded(words.size())]);
    return picked.join(' ') + ".";
}

QString markdown(QRandomGenerator& random, int bytes)
{
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        text += QStringLiteral("\n## Section %1\n\n").arg(++section) + paragraph(random, 60) + "\n\n- "
                + paragraph(random, 8) + "\n- " + paragraph(random, 8) + "\n\n```\nmake " + words[random.bounded(words.size())]
                + "\n```\n";
    }
    return text;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void typeKey(QWidget* target, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

void searchBench(int count)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("docs/notes");
    QRandomGenerator random(7);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        const int bytes = 2048 + random.bounded(48 * 1024);
        const QString text = "---\ntitle: " + paragraph(random, 5) + "\ncreated: 2026-12-"
                             + QString::number(1 + i % 14).rightJustified(2, '0') + "T09:00:00Z\ntags: [" + words[i % words.size()]
                             + "]\n---\n" + markdown(random, bytes);
        (void)files::writeAtomically(dir.filePath(QStringLiteral("docs/notes/n%1.md").arg(i)), text.toUtf8());
        total += text.size();
    }
    std::printf("notes: %d files, %.1f MB\n", count, total / 1e6);

    // Before: the store searched on the main thread at every key.
    const QString query = QStringLiteral("release deploy");
    bench::Samples before;
    for (int i = 1; i <= query.size(); ++i) {
        QElapsedTimer clock;
        clock.start();
        (void)ProjectNotes::search(query.left(i), dir.path());
        before.add(clock.nsecsElapsed() / 1e6);
    }
    std::printf("search on the main thread (before): per key median %.1f ms, max %.1f ms (the main thread held as long)\n",
                before.median(), before.max());

    Project project;
    project.id = "p";
    project.name = "Bench";
    project.path = dir.path();
    ProjectNotesPane::Services services;
    services.editors.open = [](const std::optional<Editor>&, const QString&, std::optional<int>) {};
    ProjectNotesPane pane(project, {}, std::nullopt, std::nullopt, services);
    pane.resize(1000, 700);
    pane.show();
    waitFor([&] { return !pane.isReading() && !pane.notes().isEmpty(); });
    bench::Samples latency;
    bench::Samples hold;
    bench::MainThreadProbe probe;
    for (int i = 1; i <= query.size(); ++i) {
        int applied = 0;
        const auto connection = QObject::connect(&pane, &ProjectNotesPane::notesChanged, [&] { ++applied; });
        probe.start();
        QElapsedTimer clock;
        clock.start();
        typeKey(pane.searchField(), query[i - 1]);
        waitFor([&] { return applied > 0 && !pane.isReading(); });
        latency.add(clock.nsecsElapsed() / 1e6);
        hold.add(probe.stopMs());
        if (qEnvironmentVariableIsSet("ORLO_BENCH_VERBOSE"))
            std::printf("  key %d: %.1f ms, held %.1f ms\n", i, latency.values.back(), hold.values.back());
        QObject::disconnect(connection);
    }
    std::printf("search in the pane: key to list median %.1f ms, max %.1f ms; main thread held at most %.1f ms "
                "(median of keys %.1f ms); %lld notes listed at the end\n",
                latency.median(), latency.max(), hold.max(), hold.median(), qlonglong(pane.notes().size()));
}

void documentBench()
{
    QTemporaryDir dir;
    QRandomGenerator random(11);
    const QString path = dir.filePath("doc.md");
    (void)files::writeAtomically(path, markdown(random, 200 * 1024).toUtf8());
    DocumentReaderPane pane(QUrl::fromLocalFile(path), {});
    pane.resize(1000, 800);
    pane.show();
    int loads = 0;
    QObject::connect(pane.webView(), &DocumentWebView::pageLoaded, [&](bool) { ++loads; });
    waitFor([&] { return loads > 0; });
    bench::Samples save;
    bench::Samples applied;
    int changes = 0;
    QObject::connect(pane.model(), &DocumentReaderModel::changed, [&] { ++changes; });
    for (int round = 0; round < 8; ++round) {
        const int before = loads;
        const int changesBefore = changes;
        const QByteArray text = (markdown(random, 200 * 1024) + "\nround " + QString::number(round)).toUtf8();
        const QString temporary = dir.filePath(".doc.md.swp");
        QFile file(temporary);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.close();
        QElapsedTimer clock;
        clock.start();
        QFile::remove(path);
        QFile::rename(temporary, path);
        waitFor([&] { return changes > changesBefore; });
        applied.add(clock.nsecsElapsed() / 1e6);
        waitFor([&] { return loads > before; });
        save.add(clock.nsecsElapsed() / 1e6);
        waitFor([] { return false; }, 300);
    }
    std::printf("200 KB document saved: rename to the new page read and rendered median %.0f ms, max %.0f ms "
                "(0.15 s of it the settle); to the page loaded in the web view median %.0f ms, max %.0f ms\n",
                applied.median(), applied.max(), save.median(), save.max());

    const QString big = dir.filePath("big.md");
    QString text = markdown(random, int(DocumentReaderState::maxBytes) - 4096);
    text.truncate(int(DocumentReaderState::maxBytes) - 16);
    (void)files::writeAtomically(big, text.toUtf8());
    QElapsedTimer clock;
    clock.start();
    const auto [state, page] = DocumentReaderModel::standardLoad(big);
    const double readRender = clock.nsecsElapsed() / 1e6;
    bench::MainThreadProbe probe;
    probe.start();
    const int before = loads;
    clock.restart();
    pane.setUrl(QUrl::fromLocalFile(big));
    waitFor([&] { return loads > before; }, 60000);
    const double shown = clock.nsecsElapsed() / 1e6;
    std::printf("2 MiB document (%s): read and rendered off the main thread in %.0f ms; shown after %.0f ms; "
                "main thread held at most %.1f ms meanwhile\n",
                state.kind == DocumentReaderState::Kind::loaded ? "loaded" : "not loaded", readRender, shown, probe.stopMs());
}

// Lets the event loop run for ms without spinning: the main thread sleeps
// between events, so its processor time is the application's own.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// As waitFor, looking every 2 ms without spinning in between.
bool waitQuietlyFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        pause(2);
    }
    return true;
}

// The main thread's processor time so far, in ms.
double mainThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// 60 keys typed at the end of a body, at a typist's pace (one each 30 ms):
// the key handler alone, the main thread's whole work per key (the preview's
// update included, until the page shows the last key), and the time from
// the last key to the page showing it.
void editorBench(const QString& label, int bodyBytes)
{
    QTemporaryDir dir;
    QRandomGenerator random(13);
    Project project;
    project.id = "p";
    project.name = "Bench";
    project.path = dir.path();
    ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(project);
    request.draft.title = "Bench";
    request.draft.body = bodyBytes > 0 ? markdown(random, bodyBytes) : QStringLiteral("A few words to start.");
    ProjectNoteEditor editor(request, {}, std::nullopt, {}, {});
    editor.resize(1000, 700);
    editor.show();
    int shown = 0;
    QObject::connect(&editor, &ProjectNoteEditor::previewShown, [&] { ++shown; });
    waitFor([&] { return shown > 0; }, 60000);
    waitFor([] { return false; }, 300);
    editor.bodyField()->moveCursor(QTextCursor::End);
    bench::Samples keys;
    const QString typed = QStringLiteral(" Typing at the end of the body, one key at a time..........!");
    QElapsedTimer lastKey;
    bool lastBuilt = false;
    double caughtUp = -1;
    QObject::connect(&editor, &ProjectNoteEditor::previewUpdated, [&] {
        lastBuilt = editor.previewHtml().contains("one key at a time..........!");
    });
    QObject::connect(&editor, &ProjectNoteEditor::previewShown, [&] {
        if (lastBuilt && caughtUp < 0)
            caughtUp = lastKey.nsecsElapsed() / 1e6;
    });
    // With ORLO_BENCH_VERBOSE: when each page was built and shown, from the first key.
    const bool verbose = qEnvironmentVariableIsSet("ORLO_BENCH_VERBOSE");
    QElapsedTimer sinceFirstKey;
    if (verbose) {
        QObject::connect(&editor, &ProjectNoteEditor::previewUpdated, [&] {
            std::printf("  %6.0f ms built%s\n", sinceFirstKey.nsecsElapsed() / 1e6, lastBuilt ? " (the last key)" : "");
        });
        QObject::connect(&editor, &ProjectNoteEditor::previewShown, [&] {
            std::printf("  %6.0f ms shown\n", sinceFirstKey.nsecsElapsed() / 1e6);
        });
    }
    // What the shown editor costs the main thread without a key, to set apart.
    double cpuBefore = mainThreadCpuMs();
    pause(30 * int(typed.size()));
    const double idlePerKey = (mainThreadCpuMs() - cpuBefore) / double(typed.size());
    cpuBefore = mainThreadCpuMs();
    sinceFirstKey.start();
    for (const QChar c : typed) {
        QElapsedTimer clock;
        clock.start();
        typeKey(editor.bodyField(), c);
        keys.add(clock.nsecsElapsed() / 1e6);
        lastKey.start();
        pause(30);
    }
    // The first page shown once the last key's page was built shows it:
    // updates come in order, the newest winning.
    waitQuietlyFor([&] { return caughtUp >= 0; }, 60000);
    const double perKey = (mainThreadCpuMs() - cpuBefore) / double(keys.values.size());
    std::printf("editor over %s: %lld keys, key handler median %.2f ms, max %.2f ms; main thread %.1f ms a key, "
                "preview update included (%.1f ms of it the idle editor's own); page showed the last key %.0f ms after it\n",
                qPrintable(label), qlonglong(keys.values.size()), keys.median(), keys.max(), perKey, idlePerKey, caughtUp);
}

void railBench()
{
    QList<RailSpine> spines;
    for (int i = 0; i < 8; ++i) {
        MemoryCardRecord record;
        record.id = QString::number(i);
        record.sessionId = "s" + QString::number(i);
        record.branch = "main";
        record.author = "agent";
        record.createdAt = QDateTime::currentDateTime();
        record.objective = "Objective " + QString::number(i);
        spines.append({record, true, false});
    }
    int reads = 0;
    MemoryRailView::Actions actions;
    actions.cardMarkdown = [&](const QString&) {
        ++reads;
        return std::optional<QString>();
    };
    MemoryRailView rail(spines, actions);
    rail.resize(800, 400);
    rail.show();
    rail.toggle("3");
    waitFor([] { return false; }, 500);
    std::printf("memory rail: opening a card read its file %d time(s)\n", reads);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int notes = 500;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--notes"); at >= 0 && at + 1 < arguments.size())
        notes = arguments[at + 1].toInt();
    int rounds = 1;
    if (const qsizetype at = arguments.indexOf("--rounds"); at >= 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments[at + 1].toInt());
    const bool editorOnly = arguments.contains("--editor-only");
    if (!editorOnly) {
        searchBench(notes);
        documentBench();
    }
    for (int round = 0; round < rounds; ++round) {
        editorBench(QStringLiteral("a few words"), 0);
        editorBench(QStringLiteral("a 50 KB body"), 50 * 1024);
        editorBench(QStringLiteral("a 1 MiB body"), 1000 * 1024);
    }
    if (!editorOnly)
        railBench();
    return 0;
}
