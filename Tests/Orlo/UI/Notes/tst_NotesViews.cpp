// The project notes pane and the note editor over a real docs/notes folder
// and the real web engine: listing, searching (the latest query wins),
// selection rules, saving, secrets held back from disk and from the agent,
// store errors; the editor menu's items.
// Each state is rendered in both themes when ORLO_RENDER_DIR names a folder.

#include "OrloCore/Notes/ProjectNoteMarkdown.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloWebEngine/DocumentWebView.h"
#include "Orlo/UI/Notes/EditorMenu.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Notes/ProjectNotesPane.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/TestSupport.h"
#include "Support/WebPage.h"

#include "Orlo/UI/Theme/ThemeApplier.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

// Puts the QList<Editor> column of editorMenuItems_data into the meta-type system that addColumn
// and QFETCH use. The macro must stand outside any namespace, hence the full orlo:: name and the
// place before the anonymous namespace.
Q_DECLARE_METATYPE(QList<orlo::Editor>)

namespace {

// Upper bound in milliseconds for waits that depend on the web engine, longer than Qt Test's
// default of 5000. A wait ends as soon as its condition holds, so the length costs time only when
// a test fails.
constexpr int patience = 15000;

// The application's own light and dark palettes.
QPalette themed(bool dark)
{
    return ThemeApplier::palette(dark);
}

void render(QWidget& widget, const QString& name)
{
    if (!qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        return;
    // The palette is set on the application, so every open widget changes with it. The wait runs
    // the event loop for 300 ms so that the repaint is done before grab(). Light is put back at
    // the end for the steps that follow.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(themed(dark));
        QTest::qWait(300);
        widget.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
    QApplication::setPalette(themed(false));
}

// Builds the text of a note file. Title and tags go in unquoted, so callers pass text that can
// stand bare in the front matter; tags are one comma separated string, and "" gives "tags: []".
QString note(const QString& title, const QString& created, const QString& tags, const QString& body)
{
    return "---\ntitle: " + title + "\ncreated: " + created + "\ntags: [" + tags + "]\n---\n" + body + "\n";
}

// Waits up to two seconds for a message box with this object name anywhere below root, since it
// may appear only after a turn of the event loop. Returns null when none came; the box must be a
// descendant of root to be found.
QMessageBox* box(QWidget* root, const QString& name)
{
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = root->findChild<QMessageBox*>(name)) != nullptr; }, 2000);
    return found;
}

// Clicks the button whose label equals the text exactly. It returns right after the click, because
// the box may be closing by then. QFAIL marks the test failed but leaves only this helper: the
// calling test goes on to its next check.
void press(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) {
            b->click();
            return;
        }
    QFAIL(qPrintable("no button " + text));
}

// Takes the titles from the pane's own notes in their order, so one comparison checks both which
// notes are listed and how they are sorted.
QStringList listed(const ProjectNotesPane& pane)
{
    QStringList titles;
    for (const ProjectNote& n : pane.notes())
        titles.append(n.title);
    return titles;
}

// A project "p1" in a temporary folder with an empty docs/notes. The folder is deleted with this
// object, so the tests declare it before the panes and editors that work in it, and those are
// destroyed first.
struct NotesProject {
    QTemporaryDir dir;
    Project project;
    NotesProject()
    {
        project.id = QStringLiteral("p1");
        project.name = QStringLiteral("Parser");
        project.path = dir.path();
        QDir(dir.path()).mkpath("docs/notes");
    }
    // The name is relative to docs/notes and need not be a note: the link test puts a page and a
    // script there too.
    void write(const QString& file, const QString& text) { writeFile(dir.filePath("docs/notes/" + file), text.toUtf8()); }
};

// Services that report no installed editor and do nothing on open or reveal, so a pane under test
// starts no program through them.
ProjectNotesPane::Services quietEditors()
{
    ProjectNotesPane::Services services;
    services.editors.installed = [] { return QList<Editor>{}; };
    services.editors.open = [](const std::optional<Editor>&, const QString&, std::optional<int>) {};
    services.editors.reveal = [](const QString&) {};
    return services;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the one it is
// named after. The tests share no members: each makes its own project folder, so they can run
// alone or in any order.
class NotesViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Walks one pane through a chain of states. The steps depend on each other: each wait makes
    // sure the list has settled before the next query, request or deletion builds on it.
    void paneListsSearchesAndSelects()
    {
        NotesProject p;
        p.write("a.md", note("Release steps", "2026-12-14T09:00:00Z", "release, ci, deploy", "Run make release."));
        p.write("b.md", note("Note 10", "2026-12-13T09:00:00Z", "", "ten"));
        p.write("c.md", note("Note 2", "2026-12-13T09:00:00Z", "x", "two"));
        // Has no front matter, so it is not a note: the list below holds three titles for four
        // files.
        p.write("broken.md", "no front matter\n");
        // Asks for c.md, which is not the newest note, so the selection checked below comes from
        // the request and not from a default to the first row.
        ProjectNotesPane pane(p.project, {}, std::nullopt, p.dir.filePath("docs/notes/c.md"), quietEditors());
        pane.resize(900, 560);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Newest first. Note 2 and Note 10 share a creation time, and the tie goes by title with
        // numbers compared as numbers; a plain text order or the file order b, c would put Note 10
        // first.
        QTRY_COMPARE(listed(pane), (QStringList{"Release steps", "Note 2", "Note 10"}));
        QCOMPARE(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/c.md")));
        render(pane, "notes-list-and-reader");

        // Typing: the latest query wins; spaces only are a query that lists all.
        pane.searchField()->setText("rel");
        // Follows the previous query with no event loop turn between them. The words are matched
        // apart from each other and in any order: the body has them as "make release".
        pane.searchField()->setText("release make");
        QTRY_COMPARE(listed(pane), QStringList{"Release steps"});
        // The query hid c.md, which was selected until now, so the selection moved to the one note
        // left.
        QCOMPARE(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/a.md")));
        pane.searchField()->setText("   ");
        QTRY_COMPARE(listed(pane).size(), 3);
        pane.searchField()->setText("zzz");
        QTRY_COMPARE(pane.emptyListText(), QStringLiteral("No matching notes"));
        // The project does have notes, they just don't match, so the button to create a first one
        // stays hidden. paneErrorsAndEmptyStates checks the opposite case.
        QVERIFY(!pane.findChild<QPushButton*>("createNote")->isVisibleTo(&pane));

        // A requested note that the query hides selects the first listed.
        pane.searchField()->setText("note");
        // Matches Note 2 and Note 10 but not a.md, which has "note" in neither title, tags nor
        // body. The wait comes first so that the request meets a list that already hides a.md.
        QTRY_COMPARE(listed(pane).size(), 2);
        pane.setRequestedSelection(p.dir.filePath("docs/notes/a.md"));
        QTRY_COMPARE(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/c.md")));

        // Deleting the selected note selects the newest remaining.
        pane.searchField()->clear();
        // The full list must be back before a.md is asked for; under the old query the request
        // would fall to the first listed note again.
        QTRY_COMPARE(listed(pane).size(), 3);
        pane.reload(p.dir.filePath("docs/notes/a.md"));
        QTRY_COMPARE(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/a.md")));
        // The click has to return while the confirmation is still open, otherwise the lines below
        // could not find and press it. A dialog run with exec() inside the handler would block
        // here.
        pane.findChild<QToolButton*>("deleteNote")->click();
        QMessageBox* confirm = box(&pane, "deleteNoteConfirmation");
        QVERIFY(confirm);
        QCOMPARE(confirm->informativeText(), QStringLiteral("\u201cRelease steps\u201d will be removed from docs/notes."));
        press(confirm, "Delete Note");
        QTRY_COMPARE(listed(pane), (QStringList{"Note 2", "Note 10"}));
        QVERIFY(!QFileInfo::exists(p.dir.filePath("docs/notes/a.md")));
        // With a.md gone the list starts with Note 2, which is c.md: of the two remaining notes
        // with equal times, the first in list order is taken.
        QCOMPARE(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/c.md")));
    }

    // Each link of a note clicked in the real web view, with a recorder in
    // place of xdg-open: a system file, a page, another note and a script
    // beside it open nothing (files are shown in the file manager instead).
    void noteLinksOpenNothing()
    {
        QTemporaryDir bin;
        const QString log = bin.filePath("opened.log");
        // The recorder appends each argument it gets to the log. The log does not exist until the
        // first call, so its mere existence shows that something was opened, and its text says
        // what.
        writeFile(bin.filePath("xdg-open"), ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n").toUtf8());
        // Sets the execute bit, without which a search of PATH would pass over the recorder and
        // reach a real xdg-open.
        QFile::setPermissions(bin.filePath("xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // The recorder's folder goes in front so that it is found first; the old value stays
        // behind it so that other programs are still found.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + savedPath);
        // A failing QVERIFY returns from the middle of the test, so the guard restores PATH on
        // every way out and later tests don't inherit the recorder.
        const auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });

        NotesProject p;
        p.write("page.html", "<html><body>page</body></html>\n");
        p.write("other.md", note("Other", "2026-12-13T09:00:00Z", "", "other"));
        p.write("run.sh", "#!/bin/sh\ntouch ran\n");
        p.write("a.md", note("Links", "2026-12-14T09:00:00Z", "",
                             "[passwd](/etc/passwd) [page](page.html) [other](other.md) [script](run.sh)"));
        ProjectNotesPane pane(p.project, {}, std::nullopt, p.dir.filePath("docs/notes/a.md"), quietEditors());
        pane.resize(900, 560);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_COMPARE_WITH_TIMEOUT(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/a.md")), patience);
        QWebEnginePage* page = pageOf(pane.reader());
        // The selection is set before the page has its content, so the test waits for the four
        // links in the document itself. On a timeout the page's body is printed.
        QVERIFY2(waitForScript(page, QStringLiteral("document.querySelectorAll('a[href]').length >= 4"), patience),
                 qPrintable(evaluate(page, QStringLiteral("document.body.innerHTML")).toString()));
        for (const char* href : {"passwd", "page.html", "other.md", "run.sh"}) {
            // Matches the end of the address, so it finds the link whether the page keeps it
            // relative or resolves it to a full one: "passwd" finds /etc/passwd.
            QVERIFY2(click(pane.reader(), QStringLiteral("a[href$='%1']").arg(href)), qPrintable(href));
            // That nothing happens can't be waited for, so each click gets 700 ms in which a
            // started recorder would have written its log.
            orlo::test::pause(700);
            QVERIFY2(!QFileInfo::exists(log), qPrintable(QLatin1String(href) + ": opened " + QString::fromUtf8(readFile(log))));
        }
        // The script, if run from its own folder, would have left a file named ran there.
        QVERIFY(!QFileInfo::exists(p.dir.filePath("docs/notes/ran")));
    }

    void paneErrorsAndEmptyStates()
    {
        NotesProject p;
        // Removes the folder that NotesProject made. A project without docs/notes is one with no
        // notes yet: it shows the empty state and the create button, not an error.
        QDir(p.dir.filePath("docs/notes")).removeRecursively();
        ProjectNotesPane pane(p.project, {}, std::nullopt, std::nullopt, quietEditors());
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(pane.emptyListText(), QStringLiteral("No project notes yet"));
        QVERIFY(pane.findChild<QPushButton*>("createNote")->isVisibleTo(&pane));
        render(pane, "notes-empty");

        Project gone = p.project;
        // Here the project folder itself does not exist, which is an error, unlike the missing
        // notes folder above. The same pane is switched over, so setProject has to report it too.
        gone.path = p.dir.filePath("nowhere");
        pane.setProject(gone);
        QMessageBox* error = box(&pane, "notesError");
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Couldn't update notes"));
        QCOMPARE(error->informativeText(), QStringLiteral("This project folder is unavailable."));
    }

    // Follows one captured note with a credential in it through the preview, a refused and a
    // confirmed organize, then a refused and a confirmed save. The order matters: the confirmation
    // given for organizing must not carry over to saving.
    void editorSavesAndHoldsSecrets()
    {
        NotesProject p;
        std::optional<ProjectNote> saved;
        ProjectNoteEditor::Services services;
        // A fixed clock, so the date in the saved file's name is known: 2026-12-15.
        services.now = [] { return QDateTime::fromString("2026-12-15T10:00:00Z", Qt::ISODate); };
        int organized = 0;
        // Stands in for the agent: it counts its calls, which shows whether the text was sent, and
        // answers with a failure whose message the editor should show.
        services.organize = [&](const QString&, const ProjectNoteDraft&, const UtilityAgentPolicy::Choice&,
                                const std::optional<QString>&) {
            ++organized;
            return ProjectNoteOrganizerResult{ProjectNoteOrganizerResult::Failed{"Rate limited"}};
        };
        ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(p.project);
        request.draft.body = QStringLiteral("DEPLOY_TOKEN = abcdefgh1234\nRun make release.");
        // A request with a source is a capture, which is what hasCapturedSource reports. The first
        // line of the body is the assignment that sets off both alerts.
        request.source = request.draft.body;
        ProjectNoteEditor editor(request, {}, std::nullopt, [&](const ProjectNote& n) { saved = n; }, services);
        editor.resize(900, 680);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(editor.hasCapturedSource());
        editor.titleField()->setText("  Release: steps!  ");
        // The draft splits at commas, trims each piece and drops empty ones, but keeps "release"
        // and "Release" apart. Saving merges tags that differ only in case and keeps the first
        // spelling, so the saved note has release and ci.
        editor.tagsField()->setText(" release, , Release ,  ci ,");
        QCOMPARE(editor.draft().title, QStringLiteral("Release: steps!"));
        QCOMPARE(editor.draft().tags, (QStringList{"release", "Release", "ci"}));
        // The date stays a placeholder because it is settled on saving. The title turns into lower
        // case words joined by hyphens, without its punctuation: "Release: steps!" gives
        // release-steps.
        QCOMPARE(editor.filenamePreview(), QStringLiteral("docs/notes/YYYY-MM-DD-release-steps.md"));
        QTRY_VERIFY_WITH_TIMEOUT(editor.previewHtml().contains("Release: steps!"), patience);
        render(editor, "editor-captured");

        // Organize: the secret is held back from the agent until the user says so.
        editor.organizeButton()->click();
        QMessageBox* review = box(&editor, "secretsAlert");
        QVERIFY(review);
        QCOMPARE(review->informativeText(), QStringLiteral("This note appears to contain a credential assignment."));
        render(*review, "editor-secrets-alert");
        press(review, "Cancel");
        // Gives a call made in spite of Cancel the time to show up before the counter is read.
        QTest::qWait(100);
        QCOMPARE(organized, 0);
        editor.organizeButton()->click();
        press(box(&editor, "secretsAlert"), "Send Anyway");
        QTRY_COMPARE(organized, 1);
        // A failed organize ends as a message in the editor, with the reason the service gave.
        QTRY_COMPARE(editor.organizerMessage(), std::optional<QString>("Rate limited"));

        // Save: the secret is held back from the disk until "Save Anyway".
        editor.saveButton()->click();
        // The alert comes again although the user chose "Send Anyway" before: consent to send the
        // text to the agent is not consent to write it to disk.
        press(box(&editor, "secretsAlert"), "Cancel");
        QTest::qWait(100);
        QVERIFY(!saved);
        // Cancel leaves no file in the notes folder, and the saved callback has not run.
        QVERIFY(QDir(p.dir.filePath("docs/notes")).isEmpty());
        editor.saveButton()->click();
        press(box(&editor, "secretsAlert"), "Save Anyway");
        QTRY_VERIFY(saved);
        QCOMPARE(QFileInfo(saved->path).fileName(), QStringLiteral("2026-12-15-release-steps.md"));
        QCOMPARE(saved->tags, (QStringList{"release", "ci"}));
        // A successful save closes the editor by itself.
        QVERIFY(!editor.isVisible());
    }

    // Each way of closing the editor (Escape, Cancel, the window's close as
    // the window manager asks it) on a new note, an edited one and a
    // capture: with unsaved text it asks, Return and Escape keep editing,
    // Discard closes; with nothing unsaved it closes at once.
    void closingAsksBeforeTextIsLost_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("closing");
        // False leaves the text as it was opened. For an edited note the test then still changes
        // the title and puts it back.
        QTest::addColumn<bool>("typed");
        QTest::newRow("new note, Escape") << "new" << "escape" << true;
        QTest::newRow("new note, Cancel") << "new" << "cancel" << true;
        QTest::newRow("edited note, window close") << "edit" << "close" << true;
        QTest::newRow("edited note, Escape") << "edit" << "escape" << true;
        // A capture asks even when nothing was typed, because its text is not in any note file
        // yet.
        QTest::newRow("capture untouched, Cancel") << "capture" << "cancel" << false;
        QTest::newRow("capture, window close") << "capture" << "close" << true;
        QTest::newRow("untouched edit, Escape") << "edit" << "escape" << false;
        QTest::newRow("untouched new note, window close") << "new" << "close" << false;
    }

    void closingAsksBeforeTextIsLost()
    {
        QFETCH(QString, kind);
        QFETCH(QString, closing);
        QFETCH(bool, typed);
        NotesProject p;
        p.write("n.md", note("Runbook", "2026-12-14T09:00:00Z", "ops", "Restart the database."));
        ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(p.project);
        if (kind == "edit") {
            // The one note on disk is written for each row, but only this kind opens it. Reading
            // it through the store gives the editor the note as the pane would hand it over.
            request = ProjectNoteEditorRequest::edit(p.project, ProjectNotes::list(p.project.path)->first());
        } else if (kind == "capture") {
            request.draft.body = QStringLiteral("Release steps: run make release.");
            request.source = request.draft.body;
        }
        // No callback and default services: no row of this test saves.
        ProjectNoteEditor editor(request, {}, std::nullopt, {}, {});
        editor.resize(900, 680);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.bodyField()->setFocus();
        if (typed) {
            editor.bodyField()->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor.bodyField(), " More.");
        } else if (kind == "edit") {
            // A change undone is no change.
            editor.titleField()->setText("Runbook v2");
            editor.titleField()->setText("Runbook");
        }
        // Taken after the typing, so the comparisons below show that a question answered with Keep
        // Editing changed nothing in the body.
        const QString text = editor.bodyField()->toPlainText();
        // Escape is sent to the body field, where the focus is while a user types, so it has to
        // get from there to the dialog. The other two go to the button and to the window.
        const auto close = [&] {
            if (closing == "escape")
                QTest::keyClick(editor.bodyField(), Qt::Key_Escape);
            else if (closing == "cancel")
                editor.cancelButton()->click();
            else
                editor.close();
        };
        // The expected rule in one place. For example, the untouched edit gives false and must
        // close at once; the untouched capture gives true.
        const bool asks = typed || kind == "capture";
        close();
        if (!asks) {
            QVERIFY2(!editor.isVisible() && !editor.discardQuestion(), "the editor closed at once");
            return;
        }
        // Each round answers the question open at its start and ends with close(), which opens it
        // again. So a question is up at the start of the second round and once more after the
        // loop, ready for Discard.
        for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
            QTRY_VERIFY2(editor.discardQuestion() && editor.discardQuestion()->isVisible(), "the question shows");
            QMessageBox* question = editor.discardQuestion();
            QCOMPARE(question->defaultButton()->text(), QStringLiteral("Keep Editing"));
            // Keep Editing serves as both the default and the escape button, so neither key can
            // throw text away by accident.
            QCOMPARE(question->escapeButton(), question->defaultButton());
            // The question's own focus, whichever window the platform has
            // made active by now: a window manager makes the question active
            // and the keyboard then starts on Keep Editing.
            QTRY_VERIFY2(question->focusWidget() == question->defaultButton(),
                         qPrintable(QStringLiteral("Keep Editing holds the question's focus; it is with %1")
                                        .arg(question->focusWidget() ? question->focusWidget()->metaObject()->className() : "nothing")));
            // Sent to the box itself and not to a button, so the box's own handling of Return and
            // Escape is tested.
            QTest::keyClick(question, answer);
            QTRY_VERIFY2(!editor.discardQuestion(), "the question went");
            QVERIFY2(editor.isVisible(), "the editor stays");
            QCOMPARE(editor.bodyField()->toPlainText(), text);
            close();
        }
        QTRY_VERIFY2(editor.discardQuestion(), "the question shows");
        close(); // asked again while it shows: still one question
        // The search by object name counts hidden boxes too, so a second question made and not
        // shown would also fail here.
        QCOMPARE(editor.findChildren<QMessageBox*>("discardNoteQuestion").size(), 1);
        press(editor.discardQuestion(), "Discard");
        QTRY_VERIFY2(!editor.isVisible(), "Discard closed the editor");
        // A discarded editor ends as rejected, so a caller that looks at the result does not take
        // it for a saved note.
        QCOMPARE(editor.result(), int(QDialog::Rejected));
    }

    void editorKeepsEverythingOnAFailedSave()
    {
        NotesProject p;
        Project gone = p.project;
        gone.path = p.dir.filePath("nowhere");
        ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(gone);
        ProjectNoteEditor editor(request, {}, std::nullopt, {}, {});
        editor.resize(900, 680);
        editor.show();
        // A blank request has no text, so there is nothing to save. Spaces and line feeds alone
        // count as no text either, as the next step checks.
        QVERIFY(!editor.saveButton()->isEnabled());
        QVERIFY(!editor.hasCapturedSource());
        editor.bodyField()->setPlainText("  \n ");
        QVERIFY(!editor.saveButton()->isEnabled());
        QVERIFY(!editor.organizeButton()->isEnabled());
        editor.bodyField()->setPlainText("A body.");
        editor.titleField()->setText("   ");
        // A title of spaces counts as none and the file name falls back to "note". The body alone
        // is enough to save, since the click below gets as far as the store's error.
        QCOMPARE(editor.filenamePreview(), QStringLiteral("docs/notes/YYYY-MM-DD-note.md"));
        render(editor, "editor-new");
        editor.saveButton()->click();
        QMessageBox* error = box(&editor, "saveError");
        QVERIFY(error);
        // The folder is checked on saving; opening an editor for a missing project gives no error
        // by itself.
        QCOMPARE(error->informativeText(), QStringLiteral("This project folder is unavailable."));
        render(*error, "editor-save-error");
        press(error, "OK");
        // After the error the editor is still open with its text, so the user can copy it or try
        // again.
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.bodyField()->toPlainText(), QStringLiteral("A body."));
    }

    void editingANoteRewritesItsFile()
    {
        NotesProject p;
        p.write("n.md", note("Old", "2026-12-14T09:00:00Z", "a", "Old body.") );
        const ProjectNote read = ProjectNotes::list(p.project.path)->first();
        std::optional<ProjectNote> saved;
        ProjectNoteEditor editor(ProjectNoteEditorRequest::edit(p.project, read), {}, std::nullopt,
                                 [&](const ProjectNote& n) { saved = n; }, {});
        // An existing note keeps its file, so the preview is its own name, with no date and
        // nothing made from the title.
        QCOMPARE(editor.filenamePreview(), QStringLiteral("n.md"));
        QCOMPARE(editor.saveButton()->text(), QStringLiteral("Save Changes"));
        editor.bodyField()->setPlainText("New body.");
        editor.saveButton()->click();
        QTRY_VERIFY(saved);
        // Read back from disk and not from the callback, to show that the file itself was
        // rewritten.
        QCOMPARE(ProjectNotes::list(p.project.path)->first().body, QStringLiteral("New body."));
    }

    // A note as its author wrote it, listed by the pane (line ends of either
    // kind), then only its title changed in the editor: every other byte of
    // the file stays, its body's first indent and last trailing spaces too.
    void aTitleEditChangesOnlyTheTitleLine_data()
    {
        QTest::addColumn<QString>("text");
        // Shared by the rows, which differ only in what follows the closing line: no blank line,
        // an indent, trailing spaces, or no final line feed. It has no tags line, so a save that
        // added one would show up.
        const QString front = "---\ntitle: Old\ncreated: 2026-12-14T09:00:00Z\n---\n";
        QTest::newRow("body right after the front matter") << front + "Body right here.\n";
        QTest::newRow("indented first line") << front + "\n    make release\n    make deploy\n\nThen wait.\n";
        QTest::newRow("two spaces ending the last line") << front + "\n\nLine one  \nLine two  \n\n\n";
        // The replacement covers the front matter as well, so each line of this file ends in a
        // carriage return and a line feed.
        QTest::newRow("carriage returns") << QString(front + "\n  code\nLine two  \n\n").replace("\n", "\r\n");
        QTest::newRow("no line feed at the end") << front + "\nBody";
    }

    void aTitleEditChangesOnlyTheTitleLine()
    {
        QFETCH(QString, text);
        NotesProject p;
        p.write("n.md", text);
        ProjectNotesPane pane(p.project, {}, std::nullopt, std::nullopt, quietEditors());
        pane.show();
        QTRY_VERIFY2_WITH_TIMEOUT(listed(pane) == QStringList{"Old"}, qPrintable("listed: " + listed(pane).join(", ")), patience);
        // The pane's notes equal what the store finds for an empty query, so the pane passes them
        // on unchanged.
        QCOMPARE(*ProjectNotes::search("", p.project.path), pane.notes());
        std::optional<ProjectNote> saved;
        // The note comes from the pane and not from a fresh read, so a detail of the file lost on
        // the way through the pane would show in the saved bytes.
        ProjectNoteEditor editor(ProjectNoteEditorRequest::edit(p.project, pane.notes().first()), {}, std::nullopt,
                                 [&](const ProjectNote& n) { saved = n; }, {});
        editor.titleField()->setText("New");
        editor.saveButton()->click();
        QTRY_VERIFY2(saved, "the editor saved");
        // The expected file is the original text with one replacement, so any other changed byte
        // fails. The title is written in quotes. In the carriage return row the line's ending lies
        // outside the replaced part and must survive as well.
        QCOMPARE(QString::fromUtf8(readFile(p.dir.filePath("docs/notes/n.md"))), QString(text).replace("title: Old", "title: \"New\""));
    }

    // The reader's chips show the tags the notes store reads, a block list's too.
    void readerShowsBlockListTags()
    {
        NotesProject p;
        // The first item stands at the indent of its key, the second is indented and quoted. Both
        // must be read as tags, without the quotes, and with carriage returns at the line ends.
        p.write("n.md", "---\r\ntitle: Runbook\r\ncreated: 2026-12-14T09:00:00Z\r\ntags:\r\n- infra\r\n  - \"on call\"\r\n---\r\n\r\nBody.\r\n");
        ProjectNotesPane pane(p.project, {}, std::nullopt, p.dir.filePath("docs/notes/n.md"), quietEditors());
        pane.resize(900, 560);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_COMPARE_WITH_TIMEOUT(pane.selectedPath(), std::optional(p.dir.filePath("docs/notes/n.md")), patience);
        QCOMPARE(pane.notes().first().tags, (QStringList{"infra", "on call"}));
        // Joins the chips' texts with a bar, so one comparison covers their number, order and
        // wording.
        const QString chips = QStringLiteral("[...document.querySelectorAll('.metadata-chip')].map(c => c.textContent).join('|')");
        QWebEnginePage* page = pageOf(pane.reader());
        QVERIFY2(waitForScript(page, chips + QStringLiteral(" === 'infra|on call'"), patience),
                 qPrintable("chips: " + evaluate(page, chips).toString()));
    }

    // Two editors on one note, a hand-written front matter, and the size a
    // note may take: nothing written is lost, and a refused save keeps the text.
    void editorsKeepWhatOthersWrote()
    {
        NotesProject p;
        // Holds what a rewrite from the note's known fields could drop: a comment, the keys
        // aliases and owner, and tags as a block list.
        const QString handWritten = QStringLiteral("---\n"
                                                   "# kept by hand\n"
                                                   "title: Runbook\n"
                                                   "created: 2026-12-14T09:00:00Z\n"
                                                   "tags:\n"
                                                   "  - infra\n"
                                                   "  - ops\n"
                                                   "aliases:\n"
                                                   "  - on-call\n"
                                                   "owner: sam\n"
                                                   "---\n"
                                                   "\n"
                                                   "Restart the queue first.\n");
        p.write("runbook.md", handWritten);
        const ProjectNote read = ProjectNotes::list(p.project.path)->first();
        QCOMPARE(read.tags, (QStringList{"infra", "ops"}));
        // Opens an editor whose callback stores the saved note through the given pointer. The
        // optional must outlive the editor, so each one is declared before it. make_unique can't
        // take bare braces, hence the spelled out Choice{} and Services{}.
        const auto editorOn = [&](const ProjectNote& note, std::optional<ProjectNote>* saved) {
            auto editor = std::make_unique<ProjectNoteEditor>(ProjectNoteEditorRequest::edit(p.project, note), UtilityAgentPolicy::Choice{},
                                                              std::nullopt, [saved](const ProjectNote& n) { *saved = n; },
                                                              ProjectNoteEditor::Services{});
            editor->show();
            return editor;
        };
        std::optional<ProjectNote> savedFirst;
        std::optional<ProjectNote> savedSecond;
        const auto first = editorOn(read, &savedFirst);
        // Both editors start from the same read, so the first save makes the second one's copy out
        // of date.
        const auto second = editorOn(read, &savedSecond);

        // Only the title edited: every other line stays as it was written.
        first->titleField()->setText(QStringLiteral("Runbook: queue"));
        first->saveButton()->click();
        QTRY_VERIFY(savedFirst);
        // The new title contains a colon followed by a space, which plain YAML text can't hold, so
        // it has to be quoted.
        const QString afterFirst = QString(handWritten).replace(QStringLiteral("title: Runbook\n"),
                                                                QStringLiteral("title: \"Runbook: queue\"\n"));
        QCOMPARE(QString::fromUtf8(readFile(p.dir.filePath("docs/notes/runbook.md"))), afterFirst);

        // The second editor read the note before that save: nothing written.
        second->bodyField()->setPlainText(QStringLiteral("Drain the queue first."));
        second->saveButton()->click();
        QMessageBox* error = box(second.get(), "saveError");
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Couldn't save note"));
        QVERIFY2(error->informativeText().contains(QStringLiteral("changed since it was opened")), qPrintable(error->informativeText()));
        press(error, "OK");
        QVERIFY(!savedSecond && second->isVisible());
        QCOMPARE(second->bodyField()->toPlainText(), QStringLiteral("Drain the queue first."));
        // The refused save left the first editor's version on disk untouched, while the second
        // window still has the text that was not saved.
        QCOMPARE(QString::fromUtf8(readFile(p.dir.filePath("docs/notes/runbook.md"))), afterFirst);

        // A file of one byte over 1 MiB is refused with the limit; 1 MiB is written and listed.
        const ProjectNote current = ProjectNotes::list(p.project.path)->first();
        ProjectNote empty = current;
        empty.body.clear();
        // The bytes left for the body: the limit less the size of the same note rendered with an
        // empty body. The body is plain ASCII, so its characters and bytes are the same number.
        const qsizetype room = ProjectNotes::maxNoteBytes - ProjectNoteMarkdown::render(empty).toUtf8().size();
        // Lines of text, as a long note has them; no blank at either end.
        QString body = QString(QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(int(room / 80) + 1).left(room);
        // Cutting at room can leave a line feed at the end. With a room of 960, character 960 ends
        // the twelfth line of 80; it becomes an x, so the body ends in text and the size stays the
        // same.
        body[body.size() - 1] = QLatin1Char('x');
        std::optional<ProjectNote> savedBig;
        const auto big = editorOn(current, &savedBig);
        // One character more than fits, so the file would be one byte over the limit.
        big->bodyField()->setPlainText(body + QLatin1Char('x'));
        big->saveButton()->click();
        error = box(big.get(), "saveError");
        QVERIFY(error);
        // The message names the limit with separators: 1024 times 1024 is 1,048,576.
        QVERIFY2(error->informativeText().contains(QStringLiteral("1,048,576 bytes")), qPrintable(error->informativeText()));
        press(error, "OK");
        QVERIFY(!savedBig && big->isVisible());
        QCOMPARE(big->bodyField()->toPlainText().size(), room + 1);
        QCOMPARE(QString::fromUtf8(readFile(p.dir.filePath("docs/notes/runbook.md"))), afterFirst);
        big->bodyField()->setPlainText(body);
        big->saveButton()->click();
        QTRY_VERIFY(savedBig);
        // The file is exactly as large as allowed. That it is still listed afterwards shows that
        // reading accepts the limit as well as writing.
        QCOMPARE(QFileInfo(p.dir.filePath("docs/notes/runbook.md")).size(), ProjectNotes::maxNoteBytes);
        QCOMPARE(ProjectNotes::list(p.project.path)->size(), 1);
    }

    // The notes page with a note read, and the editor with its preview, open
    // while the theme switches to Dark (and back), look as ones made afresh
    // in that theme, their documents included.
    void aLiveThemeSwitchLooksAsAFreshPage_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::newRow("notes page") << false;
        QTest::newRow("note editor") << true;
    }

    void aLiveThemeSwitchLooksAsAFreshPage()
    {
        QFETCH(bool, editor);
        NotesProject p;
        p.write("a.md", note("Release steps", "2026-12-14T09:00:00Z", "release, ci", "Run `make release`.\n\n- tag\n- push"));
        p.write("b.md", note("Note 2", "2026-12-13T09:00:00Z", "x", "two"));
        test::LiveThemeSwitch themes;
        // Makes the page under test, both for the live one and for the fresh ones it is compared
        // with. The return type is spelled out because the branches return different widget types.
        // Null means the content did not show in time, so a half-loaded page is not compared.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            if (editor) {
                ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(p.project);
                request.draft.title = QStringLiteral("Plan");
                request.draft.body = QStringLiteral("First line.");
                auto made = std::make_unique<ProjectNoteEditor>(request, UtilityAgentPolicy::Choice{}, std::nullopt,
                                                                [](const ProjectNote&) {}, ProjectNoteEditor::Services{});
                made->resize(900, 680);
                made->show();
                if (!QTest::qWaitForWindowExposed(made.get())
                    || !waitForScript(pageOf(made->preview()), QStringLiteral("document.body.innerText.includes('First line.')"),
                                      patience))
                    return nullptr;
                return made;
            }
            auto pane = std::make_unique<ProjectNotesPane>(p.project, UtilityAgentPolicy::Choice{}, std::nullopt,
                                                           p.dir.filePath("docs/notes/a.md"), quietEditors());
            pane->resize(900, 560);
            pane->show();
            if (!QTest::qWaitForWindowExposed(pane.get())
                || !QTest::qWaitFor([&] { return listed(*pane).size() == 2 && pane->reader(); }, patience)
                || !waitForScript(pageOf(pane->reader()), QStringLiteral("document.body.innerText.includes('make release')"),
                                  patience))
                return nullptr;
            return pane;
        };
        auto live = open();
        QVERIFY2(live, "the page showed its note");
        // The callback names the web view inside each page so that its document is compared too.
        // The casts are right because the same editor flag decided which type open() made.
        const QString differences = themes.differences(*live, open, [editor](QWidget& page) {
            return QList<DocumentView*>{editor ? static_cast<ProjectNoteEditor&>(page).preview()
                                               : static_cast<ProjectNotesPane&>(page).reader()};
        });
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // Typing updates the preview page in place: no page load per key, the
    // page keeps what it held, and it shows the newest text.
    void previewFollowsTypingInPlace()
    {
        NotesProject p;
        ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(p.project);
        request.draft.title = QStringLiteral("Plan");
        request.draft.body = QStringLiteral("First line.");
        ProjectNoteEditor editor(request, {}, std::nullopt, {}, {});
        editor.resize(900, 680);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* preview = editor.findChild<DocumentView*>();
        QVERIFY(preview);
        int loads = 0;
        // Connected after the editor has started its first load, so the count is compared with a
        // baseline and not with zero.
        connect(preview, &DocumentView::pageLoaded, &editor, [&loads] { ++loads; });
        QWebEnginePage* page = pageOf(preview);
        QVERIFY(waitForScript(page, QStringLiteral("document.body.innerText.includes('First line.')"), patience));
        // The text can be in the page before its load has ended. Without this wait the end of the
        // first load could be counted as one caused by typing.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), patience);
        const int loadsBefore = loads;
        // A variable on the window lives only as long as the loaded document, so finding it again
        // later shows that the page was not replaced. The final true gives the script a result to
        // check.
        QVERIFY(evaluate(page, QStringLiteral("window.keptAcrossKeys = 42; true")).toBool());
        editor.bodyField()->moveCursor(QTextCursor::End);
        for (const QChar c : QStringLiteral(" Then the second, typed.")) {
            QTest::keyClick(editor.bodyField(), c.toLatin1());
            // Runs the event loop between keys, so that updates overlap with typing as they do for
            // a real user.
            QTest::qWait(5);
        }
        QVERIFY(waitForScript(page, QStringLiteral("document.body.innerText.includes('First line. Then the second, typed.')"), patience));
        QCOMPARE(evaluate(page, QStringLiteral("window.keptAcrossKeys")).toInt(), 42);
        QCOMPARE(loads, loadsBefore);
        // A title edit too.
        editor.titleField()->setText(QStringLiteral("Plan B"));
        QVERIFY(waitForScript(page, QStringLiteral("document.querySelector('.document-title').innerText === 'Plan B'"), patience));
        // The title stands outside the body field's text, so this shows that its change also goes
        // into the loaded page.
        QCOMPARE(evaluate(page, QStringLiteral("window.keptAcrossKeys")).toInt(), 42);
    }

    // In a long note a key replaces only what it touched: the paragraphs
    // before it stay the same elements, and the page is the newest page's
    // body as the engine parses it. A page changed under the editor takes
    // the whole body at the next key.
    void aKeyInALongNoteReplacesWhatItTouched()
    {
        NotesProject p;
        ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(p.project);
        request.draft.title = QStringLiteral("Plan");
        for (int k = 0; k < 300; ++k)
            request.draft.body += QStringLiteral("Paragraph %1 of the plan.\n\n").arg(k);
        // Ends without a line feed, so the keys typed at the end continue the last paragraph: "The
        // end" and "ing." give "The ending."
        request.draft.body += QStringLiteral("The end");
        ProjectNoteEditor editor(request, {}, std::nullopt, {}, {});
        editor.resize(900, 680);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* preview = editor.findChild<DocumentView*>();
        QVERIFY(preview);
        QWebEnginePage* page = pageOf(preview);
        // Text of blocks out of view is not laid out: textContent, not innerText.
        QVERIFY(waitForScript(page, QStringLiteral("document.body.textContent.includes('The end')"), patience));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), patience);
        int loads = 0;
        // Connected after the first load has ended, so here the expected count is zero.
        connect(preview, &DocumentView::pageLoaded, &editor, [&loads] { ++loads; });
        // The page holds the newest page's body, parsed afresh.
        const auto showsNewest = [&] {
            const QString html = editor.previewHtml();
            // Six is the length of "<body>", so the cut starts just behind the tag. The closing
            // tag is searched for from the end.
            const qsizetype open = html.indexOf(QStringLiteral("<body>")) + 6;
            const QString body = html.mid(open, html.lastIndexOf(QStringLiteral("</body>")) - open);
            // A compact JSON array is also a valid JavaScript literal, so quotes, backslashes and
            // line feeds in the body reach the script properly escaped. The script takes the text
            // out again with [0].
            const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact));
            // The new body is parsed in a separate document and both sides are compared as the
            // engine writes them out, so differences in spelling that parse to the same elements
            // don't count.
            return evaluate(page, QStringLiteral("(function (html) { var d = document.implementation.createHTMLDocument('');"
                                                 " d.body.innerHTML = html; return d.body.innerHTML === document.body.innerHTML; })(%1[0])")
                                      .arg(literal))
                .toBool();
        };
        // Set on the element object and not as an attribute, so it does not appear in innerHTML
        // and showsNewest is not disturbed. It is gone as soon as the element is replaced, even by
        // an equal one.
        QVERIFY(evaluate(page, QStringLiteral("document.querySelector('main p').keptAcrossKeys = 42; true")).toBool());
        editor.bodyField()->moveCursor(QTextCursor::End);
        for (const QChar c : QStringLiteral("ing."))
            QTest::keyClick(editor.bodyField(), c.toLatin1());
        QVERIFY(waitForScript(page, QStringLiteral("document.body.textContent.includes('The ending.')"), patience));
        // Both conditions are tried again together, since the editor's newest HTML and the page
        // may catch up at different moments.
        QTRY_VERIFY_WITH_TIMEOUT(editor.previewHtml().contains(QStringLiteral("The ending.")) && showsNewest(), patience);
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('main p').keptAcrossKeys")).toInt(), 42);
        QCOMPARE(loads, 0);

        // Takes the first paragraph out behind the editor's back, so replacing just the touched
        // part would leave the page without it.
        QVERIFY(evaluate(page, QStringLiteral("document.querySelector('main p').remove(); true")).toBool());
        QTest::keyClick(editor.bodyField(), '!');
        QTRY_VERIFY_WITH_TIMEOUT(editor.previewHtml().contains(QStringLiteral("The ending.!")) && showsNewest(), patience);
        // The removed paragraph is back, and the load count below shows that the whole body was
        // put in without a page load.
        QVERIFY(evaluate(page, QStringLiteral("document.body.textContent.includes('Paragraph 0 of the plan.')")).toBool());
        QCOMPARE(loads, 0);
    }

    // A key that takes a note's diagram away changes the page in place; its
    // undo wants the very page loaded first, and the preview shows it again,
    // diagram and all.
    void undoBringsTheLoadedPageBack()
    {
        NotesProject p;
        p.write("flow.md", note("Flow", "2026-12-14T09:00:00Z", "a", "Intro.\n\n```mermaid\ngraph TD\n  A[Start] --> B[Done]\n```\n\nOutro."));
        const ProjectNote read = ProjectNotes::list(p.project.path)->first();
        ProjectNoteEditor editor(ProjectNoteEditorRequest::edit(p.project, read), {}, std::nullopt, {}, {});
        editor.resize(900, 680);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* preview = editor.findChild<DocumentView*>();
        QVERIFY(preview);
        QWebEnginePage* page = pageOf(preview);
        // Waits for the drawn svg and not just for its container, since the drawing is made by a
        // script in the page.
        const QString drawn = QStringLiteral("document.querySelectorAll('.mermaid-diagram svg').length == 1");
        const auto shown = [page] { return evaluate(page, QStringLiteral("document.body.innerHTML")).toString().left(2000); };
        QVERIFY2(waitForScript(page, drawn, patience), qPrintable(shown()));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), patience);
        // The text of the page as first loaded, drawing included, to compare with after the undo.
        const QString loadedText = evaluate(page, QStringLiteral("document.body.textContent")).toString();

        QTextCursor fence = editor.bodyField()->document()->find(QStringLiteral("```mermaid"));
        QVERIFY(!fence.isNull());
        // find() returns the match as a selection, and typing would replace it. Moving to its
        // start drops the selection, so the x goes in front: "x```mermaid" no longer opens a code
        // block.
        fence.setPosition(fence.selectionStart());
        editor.bodyField()->setTextCursor(fence);
        QTest::keyClick(editor.bodyField(), 'x');
        QVERIFY2(waitForScript(page, QStringLiteral("document.querySelectorAll('.mermaid-diagram').length == 0"), patience), qPrintable(shown()));
        // The change must have settled before the undo, so that the undo starts from a page that
        // really lacks the diagram.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), patience);

        QTest::keyClick(editor.bodyField(), Qt::Key_Z, Qt::ControlModifier);
        // One undo step restores the body exactly, so the preview is asked for the same page as at
        // the start.
        QCOMPARE(editor.bodyField()->toPlainText(), read.body);
        QVERIFY2(waitForScript(page, drawn, patience), qPrintable(shown()));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), patience);
        QCOMPARE(evaluate(page, QStringLiteral("document.body.textContent")).toString(), loadedText);
    }

    void editorMenuItems_data()
    {
        QTest::addColumn<QList<Editor>>("installed");
        QTest::addColumn<QString>("lastUsed");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("nothing installed, file") << QList<Editor>{} << "" << false << QStringList{"Open in Default App"};
        QTest::newRow("nothing installed, folder") << QList<Editor>{} << "" << true << QStringList{"Reveal in File Manager"};
        // The installed order is VS Code, Zed; the last used editor moves to the front and the
        // others keep their order.
        QTest::newRow("last used first") << QList<Editor>{Editor::vscode, Editor::zed} << "zed" << false
                                         << QStringList{"Open in Zed", "Open in VS Code", "Open in Default App"};
        // The last used editor is no longer installed, so it gets no item and the installed order
        // stays as it is.
        QTest::newRow("uninstalled last used") << QList<Editor>{Editor::vscode, Editor::sublime} << "cursor" << false
                                               << QStringList{"Open in VS Code", "Open in Sublime Text", "Open in Default App"};
    }

    void editorMenuItems()
    {
        QFETCH(QList<Editor>, installed);
        QFETCH(QString, lastUsed);
        QFETCH(bool, folder);
        QFETCH(QStringList, labels);
        QTemporaryDir dir;
        // Settings in a file of the test's own folder, so the user's stored last editor is neither
        // read nor changed.
        QSettings settings(dir.filePath("prefs.ini"), QSettings::IniFormat);
        // For an empty value the key is left out, as on a first run.
        if (!lastUsed.isEmpty())
            settings.setValue(QStringLiteral("editor.lastUsed"), lastUsed);
        QList<std::pair<std::optional<Editor>, std::optional<int>>> opened;
        QStringList revealed;
        EditorMenu::Services services;
        services.installed = [installed] { return installed; };
        services.settings = [&settings] { return &settings; };
        services.open = [&](const std::optional<Editor>& editor, const QString&, std::optional<int> line) {
            opened.append({editor, line});
        };
        services.reveal = [&](const QString& path) { revealed.append(path); };
        QMenu menu;
        EditorMenu::fill(&menu, "/r/a.md", 42, folder ? EditorMenu::Scope::folder : EditorMenu::Scope::file, services);
        QStringList shown;
        for (QAction* action : menu.actions())
            shown.append(action->text());
        QCOMPARE(shown, labels);
        // Triggers the items in menu order, so opened[i] belongs to the i-th editor item.
        for (QAction* action : menu.actions())
            action->trigger();
        // The last item is not an editor, hence i + 1. With three items opened[0] and opened[1]
        // are checked; with nothing installed the loop does not run.
        for (qsizetype i = 0; i + 1 < menu.actions().size(); ++i)
            QCOMPARE(opened[i].second, std::optional<int>(42));
        if (folder)
            QCOMPARE(revealed, QStringList{"/r/a.md"});
        else
            QCOMPARE(opened.last(), (std::pair<std::optional<Editor>, std::optional<int>>{std::nullopt, std::nullopt}));
    }
};

// Makes the main function with the application object that widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(NotesViewsTest)
#include "tst_NotesViews.moc"
