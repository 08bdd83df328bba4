// Project notes and documents in the real application on an X display, driven
// as a user drives them (xdotool's clicks and keys, the widgets found by their
// words as a screen reader reads them). Of two windows' editors on one note,
// the second to save, and an editor whose note an agent rewrote meanwhile,
// write nothing: "Couldn't save note" says why and the editor keeps what was
// typed (Cancel then asks before it drops it). A hand-written front matter
// (comments, block lists) keeps every line when only the title is edited. A
// note may grow to 1 MiB and stays listed; one byte more is refused with the
// limit. Escape, Cancel and the window manager's close ask before an editor
// drops unsaved text, and so does a capture made in another window; an
// editor outlives the Notes tab that opened it. The document reader showing
// docs/guide.md shows it again after a git switch to a branch without docs/
// and back.

#include "Support/App/AccessibleScreen.h"
#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/XcbAtoms.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 30000;

const QString editorWindow = QStringLiteral("Edit project note");
const QString saveFailed = QStringLiteral("Couldn't save note");

int click(QPoint at, int button = 1)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QString::number(button)});
}

int keys(const QStringList& sequence)
{
    return xdo::pressKeys(sequence, 40);
}

int type(const QString& text)
{
    return xdo::typeText(text, 30);
}

// One of the application's windows, where it stands on the screen, read
// through the application's accessibility.
struct Driven {
    AccessibleScreen& screen;
    QRect area;

    // What is shown there with those words (and role, in that window); empty
    // when nothing is.
    std::optional<Accessible> find(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        for (const Accessible& each : screen.shown(window)) {
            if (area.contains(each.centre()) && (role.isEmpty() || each.role == role) && each.words().contains(words))
                return each;
        }
        return std::nullopt;
    }

    // What is shown with those words once it comes within the patience; else
    // none, with what the screen showed printed.
    std::optional<Accessible> waitFor(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        std::optional<Accessible> found;
        if (xdo::waitToSee([&] { return (found = find(words, role, window)).has_value(); }, patience))
            return found;
        qWarning("\"%s\" (%s) never showed in \"%s\"; the screen showed:\n%s", qPrintable(words), qPrintable(role),
                 qPrintable(window), qPrintable(screen.describe()));
        return std::nullopt;
    }

    bool clickOn(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        const std::optional<Accessible> target = waitFor(words, role, window);
        return target && click(target->centre()) == 0;
    }

    // Whether the window named so went from here within the patience.
    bool gone(const QString& window) const
    {
        const auto shownHere = [&] {
            const QList<Accessible> shown = screen.shown(window);
            return std::any_of(shown.cbegin(), shown.cend(), [&](const Accessible& each) { return area.contains(each.centre()); });
        };
        const bool went = xdo::waitToSee([&] { return !shownHere(); }, patience);
        if (!went)
            qWarning("\"%s\" stayed:\n%s", qPrintable(window), qPrintable(screen.describe(window)));
        return went;
    }

    // The editor's fields in their order: title, tags, body.
    QList<Accessible> editorFields() const
    {
        QList<Accessible> fields;
        for (const Accessible& each : screen.shown(editorWindow)) {
            if (area.contains(each.centre()) && each.role == QLatin1String("text"))
                fields.append(each);
        }
        return fields;
    }
};

// The window moved and sized to the area, as a user does with a window that
// came up larger than the screen.
bool place(const QString& window, const QRect& area)
{
    return xdo::run({QStringLiteral("windowmove"), window, QString::number(area.x()), QString::number(area.y())}) == 0
        && xdo::run({QStringLiteral("windowsize"), window, QString::number(area.width()), QString::number(area.height())}) == 0
        && xdo::waitToSee([&] { return xdo::windowGeometry(window) == area; }, patience);
}

// What a window manager sends when the user closes a window with its title
// bar's button: WM_DELETE_WINDOW to each X window of that name.
bool closeAsTheWindowManagerDoes(const QString& name)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const QStringList windows = xdo::windowsNamed(name);
    if (!c || windows.isEmpty())
        return false;
    for (const QString& window : windows) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.toULong());
        event.type = internAtom(c, "WM_PROTOCOLS");
        event.data.data32[0] = internAtom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, false, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
    return true;
}

// The application's top-level windows: a page's own window lies inside its window.
QStringList topWindows()
{
    return xdo::output({"search", "--maxdepth", "1", "--onlyvisible", "--class", "Orlo"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Opens a second window from the first as a user does (Ctrl+Shift+N) and
// waits for it; the new window, or empty when it did not come.
QString openSecondWindow(const QString& first)
{
    if (xdo::run({"windowfocus", "--sync", first}) != 0 || keys({QStringLiteral("ctrl+shift+n")}) != 0)
        return {};
    if (!xdo::waitToSee([] { return topWindows().size() == 2; }, patience) || !xdo::screenSettles(patience)) {
        qWarning("no second window: %s", qPrintable(topWindows().join(u' ')));
        return {};
    }
    const QStringList both = topWindows();
    if (both.size() != 2 || !both.contains(first)) {
        qWarning("%s without %s", qPrintable(both.join(u' ')), qPrintable(first));
        return {};
    }
    return both.first() == first ? both.last() : both.first();
}

// A note file as a user or an agent writes it.
QByteArray noteFile(const QByteArray& frontMatter, const QByteArray& body)
{
    return "---\n" + frontMatter + "---\n\n" + body + "\n";
}

} // namespace

class NotesOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void notesKeepWhatOthersWrote()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            // Two windows side by side.
            QVERIFY2(runOnXvfb(QStringLiteral("notesKeepWhatOthersWrote"), &output, 240000, QSize(2048, 768)), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        const QString notes = setup.repo + QStringLiteral("/docs/notes/");
        const QByteArray shared = noteFile("title: Shared plan\ncreated: 2026-01-02T10:00:00Z\n", "First draft.");
        const QByteArray handWritten = noteFile("# Written by hand, kept as it is\n"
                                                "title: Runbook\n"
                                                "aliases:\n"
                                                "  - rb\n"
                                                "  - ops-runbook\n"
                                                "tags:\n"
                                                "  - infra\n"
                                                "  - db\n"
                                                "# who answers for it\n"
                                                "owner: ops   # the on-call team\n"
                                                "created: 2026-01-03T09:00:00Z\n",
                                                "Restart the database first.");
        // One byte short of 1 MiB: lines of 79 letters.
        const QByteArray bigHead = "title: Big\ncreated: 2026-01-04T08:00:00Z\n";
        QByteArray body;
        const qint64 room = 1048576 - 1 - noteFile(bigHead, {}).size();
        while (body.size() < room)
            body += QByteArray(79, 'a') + '\n';
        body.truncate(room);
        body[body.size() - 1] = 'z';
        const QByteArray big = noteFile(bigHead, body);
        QCOMPARE(big.size(), 1048575);
        writeFile(notes + QStringLiteral("2026-01-02-shared-plan.md"), shared);
        writeFile(notes + QStringLiteral("2026-01-03-runbook.md"), handWritten);
        writeFile(notes + QStringLiteral("2026-01-04-big.md"), big);

        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = setup.environment();
        screen.addTo(environment);
        xdo::RunningApp running;
        QVERIFY(running.start(environment));
        // Two windows on the project, side by side, each on its Notes tab.
        const QSize screenSize = QGuiApplication::primaryScreen()->size();
        const Driven left{screen, QRect(0, 0, screenSize.width() / 2, screenSize.height())};
        const Driven right{screen, QRect(screenSize.width() / 2, 0, screenSize.width() / 2, screenSize.height())};
        const Driven anywhere{screen, QRect(QPoint(0, 0), screenSize)};
        // (Each window is placed once its notes are shown.)
        QVERIFY(place(running.window, left.area));
        QVERIFY(xdo::screenSettles(patience));
        QVERIFY(left.clickOn(QStringLiteral("Open Config"), QStringLiteral("push button")));
        QVERIFY(left.clickOn(QStringLiteral("Notes"), QStringLiteral("check box")));
        QVERIFY(left.waitFor(QStringLiteral("Shared plan"), QStringLiteral("list item")));
        QVERIFY(xdo::screenSettles(patience));
        const QString first = topWindows().value(0);
        const QString second = openSecondWindow(first);
        QVERIFY(!second.isEmpty());
        // The new window stands over the first: what is clicked there is its
        // own, once it shows it as the first does.
        const auto shownTwice = [&](const QString& words, const QString& role) {
            const bool twice = xdo::waitToSee([&] {
                const QList<Accessible> shown = screen.shown();
                return std::count_if(shown.cbegin(), shown.cend(), [&](const Accessible& each) {
                           return left.area.contains(each.centre()) && each.role == role && each.words().contains(words);
                       }) == 2;
            }, patience);
            if (!twice)
                qWarning("\"%s\" is not in both windows:\n%s", qPrintable(words), qPrintable(screen.describe()));
            return twice;
        };
        QVERIFY(left.clickOn(QStringLiteral("Open Config"), QStringLiteral("push button")));
        QVERIFY(shownTwice(QStringLiteral("Notes"), QStringLiteral("check box")));
        QVERIFY(left.clickOn(QStringLiteral("Notes"), QStringLiteral("check box")));
        QVERIFY(shownTwice(QStringLiteral("Shared plan"), QStringLiteral("list item")));
        QVERIFY(xdo::screenSettles(patience));
        QVERIFY(place(second, right.area));
        QVERIFY(right.waitFor(QStringLiteral("Shared plan"), QStringLiteral("list item")));
        QVERIFY(left.waitFor(QStringLiteral("Shared plan"), QStringLiteral("list item")));

        // The note chosen in the window's list: once its reader shows the
        // title, its Edit button opens the editor.
        const auto openEditor = [&](const Driven& in, const QString& title) {
            if (!in.clickOn(title, QStringLiteral("list item")))
                return false;
            const bool reading = xdo::waitToSee([&] {
                const QList<Accessible> shown = screen.shown();
                return std::any_of(shown.cbegin(), shown.cend(), [&](const Accessible& each) {
                    return in.area.contains(each.centre()) && each.role == QLatin1String("label") && each.name == title;
                });
            }, patience);
            xdo::snapshot(QStringLiteral("notes-reading"));
            if (!reading) {
                qWarning("the reader never showed \"%s\":\n%s", qPrintable(title), qPrintable(screen.describe()));
                return false;
            }
            // The editor comes at the screen's corner: it is moved over its
            // window. Its first X window may give way to another (once its
            // preview's engine draws there), which comes at the corner again:
            // each new one not yet in place is moved, until the editor shows
            // there.
            const QStringList before = xdo::windowsNamed(editorWindow);
            if (!in.clickOn(QStringLiteral("Edit note"), QStringLiteral("push button")))
                return false;
            QStringList seen;
            const bool placed = xdo::waitToSee([&] {
                seen.clear();
                for (const QString& each : xdo::windowsNamed(editorWindow)) {
                    if (before.contains(each))
                        continue;
                    seen.append(each);
                    if (xdo::windowGeometry(each).topLeft() != in.area.topLeft())
                        (void)xdo::run({QStringLiteral("windowmove"), each, QString::number(in.area.x()), QString::number(in.area.y())});
                }
                return !seen.isEmpty() && in.find(QStringLiteral("Save Changes"), QStringLiteral("push button"), editorWindow);
            }, patience);
            if (!placed)
                qWarning("the editor never showed over its window (its new X windows: %s); the screen showed:\n%s",
                         qPrintable(seen.join(u' ')), qPrintable(screen.describe()));
            return placed;
        };
        // The editor's field (0 title, 2 body) clicked, with the keys pressed there.
        const auto editField = [&](const Driven& in, int field, const QStringList& pressed, const QString& typed) {
            const QList<Accessible> fields = in.editorFields();
            if (fields.size() < 3) {
                qWarning("the editor shows %lld fields:\n%s", fields.size(), qPrintable(screen.describe(editorWindow)));
                return false;
            }
            return click(fields.at(field).centre()) == 0 && keys(pressed) == 0 && type(typed) == 0;
        };
        // "Couldn't save note" with those words, answered OK: the editor stays
        // with what was typed.
        const auto refused = [&](const Driven& in, const QString& words, const QString& typed) {
            // The alert comes at the screen's corner, wherever its editor is.
            if (!anywhere.waitFor(words, QString(), saveFailed))
                return false;
            xdo::snapshot(QStringLiteral("notes-refused"));
            const QString alert = xdo::windowsNamed(saveFailed).value(0);
            if (xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), alert}) != 0 || keys({QStringLiteral("Return")}) != 0
                || !anywhere.gone(saveFailed))
                return false;
            const QList<Accessible> fields = in.editorFields();
            if (fields.size() < 3 || !fields.at(2).text.endsWith(typed)) {
                qWarning("the editor lost the text:\n%s", qPrintable(screen.describe(editorWindow).right(2000)));
                return false;
            }
            // What was typed is dropped only once the user says so.
            return in.clickOn(QStringLiteral("Cancel"), QStringLiteral("push button"), editorWindow)
                && anywhere.clickOn(QStringLiteral("Discard"), QStringLiteral("push button"), QStringLiteral("Discard your changes?"))
                && in.gone(editorWindow);
        };

        // Both windows' editors open on the shared note before either saves.
        QVERIFY(openEditor(right, QStringLiteral("Shared plan")));
        QVERIFY(openEditor(left, QStringLiteral("Shared plan")));
        xdo::snapshot(QStringLiteral("notes-two-editors"));

        struct Case {
            const char* name;
            const Driven* in;
            QString title; // the note's, in the list; empty: its editor is open
            std::function<bool()> edit; // in its open editor, then saved
            QString refusal; // the alert's words, when refused
            QString typed; // what the editor keeps then
            QString file;
            std::function<QByteArray()> written; // the file afterwards
        };
        const QByteArray fromTheLeft =
            noteFile("title: Shared plan\ncreated: 2026-01-02T10:00:00Z\n", "First draft. From the left.");
        const QByteArray byAgent = noteFile("title: Shared plan\ncreated: 2026-01-02T10:00:00Z\n", "First draft.\nThe agent's line.");
        // The body ends in the letter typed, before the file's closing line break.
        const QByteArray grown = big.chopped(1) + "y\n";
        const QList<Case> cases{
            {"the first of two editors", &left, {},
             [&] { return editField(left, 2, {QStringLiteral("ctrl+End")}, QStringLiteral(" From the left.")); }, {}, {},
             QStringLiteral("2026-01-02-shared-plan.md"), [&] { return fromTheLeft; }},
            {"the second of two editors", &right, {},
             [&] { return editField(right, 2, {QStringLiteral("ctrl+End")}, QStringLiteral(" From the right.")); },
             QStringLiteral("changed since it was opened"), QStringLiteral(" From the right."), QStringLiteral("2026-01-02-shared-plan.md"),
             [&] { return fromTheLeft; }},
            {"a note an agent rewrote since it was opened", &left, QStringLiteral("Shared plan"),
             [&] {
                 writeFile(notes + QStringLiteral("2026-01-02-shared-plan.md"), byAgent);
                 return editField(left, 2, {QStringLiteral("ctrl+End")}, QStringLiteral(" Mine too."));
             },
             QStringLiteral("changed since it was opened"), QStringLiteral(" Mine too."), QStringLiteral("2026-01-02-shared-plan.md"),
             [&] { return byAgent; }},
            {"only the title of a hand-written note", &left, QStringLiteral("Runbook"),
             [&] { return editField(left, 0, {QStringLiteral("ctrl+a")}, QStringLiteral("Runbook v2")); }, {}, {},
             QStringLiteral("2026-01-03-runbook.md"),
             [&] { return QByteArray(handWritten).replace("title: Runbook\n", "title: \"Runbook v2\"\n"); }},
            {"a note grown to 1 MiB", &left, QStringLiteral("Big"),
             [&] { return editField(left, 2, {QStringLiteral("ctrl+End")}, QStringLiteral("y")); }, {}, {},
             QStringLiteral("2026-01-04-big.md"), [&] { return grown; }},
            {"a note one byte over 1 MiB", &left, QStringLiteral("Big"),
             [&] { return editField(left, 2, {QStringLiteral("ctrl+End")}, QStringLiteral("w")); },
             QStringLiteral("at most 1,048,576 bytes (1 MiB)"), QStringLiteral("w"), QStringLiteral("2026-01-04-big.md"),
             [&] { return grown; }},
        };
        for (const Case& c : cases) {
            qInfo("case: %s", c.name);
            if (!c.title.isEmpty())
                QVERIFY2(openEditor(*c.in, c.title), c.name);
            QVERIFY2(c.edit(), c.name);
            xdo::snapshot(QStringLiteral("notes-edited"));
            QVERIFY2(c.in->clickOn(QStringLiteral("Save Changes"), QStringLiteral("push button"), editorWindow), c.name);
            if (!c.refusal.isEmpty())
                QVERIFY2(refused(*c.in, c.refusal, c.typed), c.name);
            else
                QVERIFY2(c.in->gone(editorWindow), c.name);
            const QByteArray expected = c.written();
            const QString path = notes + c.file;
            QVERIFY2(xdo::waitToSee([&] { return readFile(path) == expected; }, patience),
                     qPrintable(QStringLiteral("%1: the file holds %2 bytes, %3 expected; it begins:\n%4")
                                    .arg(QString::fromLatin1(c.name))
                                    .arg(QFileInfo(path).size())
                                    .arg(expected.size())
                                    .arg(QString::fromUtf8(readFile(path).left(400)))));
        }
        // The 1 MiB note is still listed: the list re-read after the save shows it.
        QVERIFY(left.waitFor(QStringLiteral("Big"), QStringLiteral("list item")));
        QCOMPARE(QFileInfo(notes + QStringLiteral("2026-01-04-big.md")).size(), 1048576);
    }

    // Escape, Cancel and the window manager's close on the note editor: with
    // unsaved text it asks, and Return or Escape there keeps the editor and
    // its text; Discard closes it. An edit left untouched closes at once.
    void noteEditorAsksBeforeDroppingText()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("noteEditorAsksBeforeDroppingText"), &output, 240000), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        const QString runbook = setup.repo + QStringLiteral("/docs/notes/2026-01-03-runbook.md");
        const QByteArray written = noteFile("title: Runbook\ncreated: 2026-01-03T09:00:00Z\n", "Restart the database first.");
        writeFile(runbook, written);

        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = setup.environment();
        screen.addTo(environment);
        xdo::RunningApp running;
        QVERIFY(running.start(environment));
        const QRect whole(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
        const Driven app{screen, whole};
        QVERIFY(place(running.window, whole));
        QVERIFY(xdo::screenSettles(patience));
        QVERIFY(app.clickOn(QStringLiteral("Open Config"), QStringLiteral("push button")));
        QVERIFY(app.clickOn(QStringLiteral("Notes"), QStringLiteral("check box")));
        QVERIFY(app.waitFor(QStringLiteral("Runbook"), QStringLiteral("list item")));

        const QString newNote = QStringLiteral("New project note");
        const QString editNote = editorWindow;
        const auto fields = [&](const QString& window) {
            QList<Accessible> found;
            for (const Accessible& each : screen.shown(window)) {
                if (each.role == QLatin1String("text"))
                    found.append(each);
            }
            return found;
        };
        const auto focus = [&](const QString& window) {
            const QString id = xdo::visibleWindowTitled(window);
            return !id.isEmpty() && xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) == 0;
        };
        const auto bodyEndsWith = [&](const QString& window, const QString& typed) {
            const QList<Accessible> shown = fields(window);
            const bool kept = shown.size() >= 3 && shown.at(2).text.endsWith(typed);
            if (!kept)
                qWarning("the editor does not hold \"%s\":\n%s", qPrintable(typed), qPrintable(screen.describe(window).right(2000)));
            return kept;
        };
        // The editor shown, its body clicked and typed into.
        const auto typeIntoBody = [&](const QString& window, const QString& typed) {
            if (!app.waitFor(QStringLiteral("Cancel"), QStringLiteral("push button"), window))
                return false;
            const QList<Accessible> shown = fields(window);
            return shown.size() >= 3 && click(shown.at(2).centre()) == 0 && keys({QStringLiteral("ctrl+End")}) == 0
                && type(typed) == 0;
        };
        // The question for that editor shows; answered with the key, it goes
        // and the editor stays with what was typed.
        const auto keptWith = [&](const QString& question, const QString& key, const QString& window, const QString& typed) {
            if (!app.waitFor(QStringLiteral("Keep Editing"), QStringLiteral("push button"), question))
                return false;
            xdo::snapshot(QStringLiteral("notes-discard-question"));
            return focus(question) && keys({key}) == 0 && app.gone(question) && bodyEndsWith(window, typed);
        };

        // A new note: Escape, Escape again, then the window manager's close.
        QVERIFY(app.clickOn(QStringLiteral("New note")));
        QVERIFY(typeIntoBody(newNote, QStringLiteral("Typed by hand.")));
        const QString newQuestion = QStringLiteral("Discard this note?");
        QVERIFY(focus(newNote) && keys({QStringLiteral("Escape")}) == 0);
        QVERIFY(keptWith(newQuestion, QStringLiteral("Return"), newNote, QStringLiteral("Typed by hand.")));
        QVERIFY(focus(newNote) && keys({QStringLiteral("Escape")}) == 0);
        QVERIFY(keptWith(newQuestion, QStringLiteral("Escape"), newNote, QStringLiteral("Typed by hand.")));
        QVERIFY(closeAsTheWindowManagerDoes(newNote));
        QVERIFY(keptWith(newQuestion, QStringLiteral("Return"), newNote, QStringLiteral("Typed by hand.")));
        QVERIFY(closeAsTheWindowManagerDoes(newNote));
        QVERIFY(app.clickOn(QStringLiteral("Discard"), QStringLiteral("push button"), newQuestion));
        QVERIFY(app.gone(newNote));
        QCOMPARE(QDir(setup.repo + QStringLiteral("/docs/notes")).entryList(QDir::Files), QStringList{QFileInfo(runbook).fileName()});

        // An edit left untouched closes on Escape without a question.
        QVERIFY(app.clickOn(QStringLiteral("Runbook"), QStringLiteral("list item")));
        QVERIFY(app.clickOn(QStringLiteral("Edit note")));
        QVERIFY(app.waitFor(QStringLiteral("Save Changes"), QStringLiteral("push button"), editNote));
        QVERIFY(focus(editNote) && keys({QStringLiteral("Escape")}) == 0);
        QVERIFY(app.gone(editNote));
        const QString editQuestion = QStringLiteral("Discard your changes?");
        QVERIFY(xdo::windowsNamed(editQuestion).isEmpty());

        // An edit with text typed: Cancel asks; Discard leaves the file as it was.
        QVERIFY(app.clickOn(QStringLiteral("Edit note")));
        QVERIFY(typeIntoBody(editNote, QStringLiteral(" Then the cache.")));
        QVERIFY(app.clickOn(QStringLiteral("Cancel"), QStringLiteral("push button"), editNote));
        QVERIFY(keptWith(editQuestion, QStringLiteral("Escape"), editNote, QStringLiteral(" Then the cache.")));
        QVERIFY(app.clickOn(QStringLiteral("Cancel"), QStringLiteral("push button"), editNote));
        QVERIFY(app.clickOn(QStringLiteral("Discard"), QStringLiteral("push button"), editQuestion));
        QVERIFY(app.gone(editNote));
        QCOMPARE(readFile(runbook), written);
    }

    // A capture made in one window while another's note editor holds text.
    // The application's first window shows the project without having it
    // selected, so its capture goes to the second window, on the project:
    // there the editor asks before it gives way and, kept, stays with its
    // text; the capture's editor opens once that one closes. And an editor
    // from the Notes tab stays with its text when the other window turns the
    // project's page to its panels, which takes the Notes tab away.
    void aCaptureFromAnotherWindowKeepsTheEditorsText()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            // Two windows side by side.
            QVERIFY2(runOnXvfb(QStringLiteral("aCaptureFromAnotherWindowKeepsTheEditorsText"), &output, 240000, QSize(2048, 768)),
                     output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = setup.environment();
        screen.addTo(environment);
        xdo::RunningApp running;
        QVERIFY(running.start(environment));
        const QSize screenSize = QGuiApplication::primaryScreen()->size();
        const Driven left{screen, QRect(0, 0, screenSize.width() / 2, screenSize.height())};
        const Driven right{screen, QRect(screenSize.width() / 2, 0, screenSize.width() / 2, screenSize.height())};
        const QString newNote = QStringLiteral("New project note");
        const QString question = QStringLiteral("Discard this note?");
        // A token the secret check catches: its capture opens the editor at
        // once, with no organizer to wait for.
        const QString token = QStringLiteral("ghp_") + QString(24, QLatin1Char('x'));
        const QString typed = QStringLiteral(" Written on after it.");

        const QString first = running.window;
        QVERIFY(place(first, left.area));
        QVERIFY(xdo::screenSettles(patience));
        const QString second = openSecondWindow(first);
        QVERIFY(!second.isEmpty());
        QVERIFY(place(second, right.area));
        QVERIFY(xdo::screenSettles(patience));

        // The text fields of the note editor shown in that window: title,
        // tags, a capture's selection, the body last.
        const auto fields = [&](const Driven& in) {
            QList<Accessible> found;
            for (const Accessible& each : screen.shown(newNote)) {
                if (in.area.contains(each.centre()) && each.role == QLatin1String("text"))
                    found.append(each);
            }
            return found;
        };
        const auto bodyHolds = [&](const Driven& in, const QString& text) {
            const bool held = xdo::waitToSee([&] {
                const QList<Accessible> shown = fields(in);
                return shown.size() >= 3 && shown.last().text == text;
            }, patience);
            if (!held)
                qWarning("the editor's body does not hold \"%s\":\n%s", qPrintable(text), qPrintable(screen.describe(newNote)));
            return held;
        };
        const auto typeIntoBody = [&](const Driven& in, const QString& text) {
            const QList<Accessible> shown = fields(in);
            return shown.size() >= 3 && click(shown.last().centre()) == 0 && keys({QStringLiteral("ctrl+End")}) == 0
                && type(text) == 0;
        };
        const auto editorsIn = [&](const Driven& in) {
            const QList<Accessible> shown = screen.shown(newNote);
            return std::count_if(shown.cbegin(), shown.cend(), [&](const Accessible& each) {
                return in.area.contains(each.centre()) && each.role == QLatin1String("push button")
                    && each.name == QLatin1String("Save Note");
            });
        };
        const Driven anywhere{screen, QRect(QPoint(0, 0), screenSize)};

        // A shell panel, from the second window's Panel tray (1 is Shell),
        // prints the token drawn in reverse: a dark box on the light
        // terminal.
        QCOMPARE(xdo::run({"windowfocus", "--sync", second}), 0);
        QVERIFY(right.clickOn(QStringLiteral("Ctrl+Shift+P"), QStringLiteral("push button")));
        QVERIFY(xdo::screenSettles(patience));
        QCOMPARE(keys({QStringLiteral("1")}), 0);
        QVERIFY(xdo::screenSettles(patience));
        // The panel shows in one window at a time.
        const auto bringHere = [&](const Driven& in) {
            if (in.find(QStringLiteral("Bring here"), QStringLiteral("push button"))
                && !in.clickOn(QStringLiteral("Bring here"), QStringLiteral("push button")))
                return false;
            return xdo::screenSettles(patience);
        };
        QVERIFY(bringHere(right));
        const QRect geometry = xdo::windowGeometry(second);
        QCOMPARE(click(geometry.topLeft() + QPoint(geometry.width() * 3 / 4, geometry.height() / 2)), 0);
        QCOMPARE(type(QStringLiteral("clear; printf '\\033[7m%s\\033[0m\\n' ") + token + QLatin1Char('\n')), 0);
        QVERIFY(xdo::screenSettles(patience));
        // The token's line in that window's terminal chosen with three
        // clicks; where it was clicked.
        const auto selectToken = [&](const Driven& in) -> std::optional<QPoint> {
            QRect box;
            const auto findBox = [&] {
                const QImage image = xdo::grabScreen();
                box = QRect();
                for (int y = in.area.top(); y <= in.area.bottom() && y < image.height(); ++y) {
                    int run = 0;
                    for (int x = in.area.left(); x <= in.area.right() && x < image.width(); ++x) {
                        run = QColor(image.pixel(x, y)).lightness() < 60 ? run + 1 : 0;
                        if (run >= 100)
                            box |= QRect(x - run + 1, y, run, 1);
                    }
                }
                return box.width() >= 200 && box.height() >= 8;
            };
            if (!xdo::waitToSee(findBox, patience)) {
                xdo::snapshot(QStringLiteral("capture-no-token"));
                qWarning("the token never showed in the terminal");
                return std::nullopt;
            }
            const QPoint at(box.left() + 20, box.center().y());
            if (xdo::run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                          QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")})
                    != 0
                || !xdo::screenSettles(patience))
                return std::nullopt;
            return at;
        };
        // The second window's own capture of the token opens its editor,
        // and the user writes on after it.
        QVERIFY(selectToken(right).has_value());
        QCOMPARE(keys({QStringLiteral("ctrl+shift+i")}), 0);
        QVERIFY(bodyHolds(right, token));
        QVERIFY(typeIntoBody(right, typed));
        QVERIFY(bodyHolds(right, token + typed));
        xdo::snapshot(QStringLiteral("capture-first-editor"));

        // The first window takes the panel and records the token again from
        // its header: the capture goes to the second window, whose editor
        // asks before it gives way. Kept, it stays with all its text, the
        // capture waiting.
        QCOMPARE(xdo::run({"windowfocus", "--sync", first}), 0);
        QVERIFY(bringHere(left));
        QVERIFY(left.clickOn(QStringLiteral("Add as note"), QStringLiteral("push button")));
        xdo::snapshot(QStringLiteral("capture-second-made"));
        QVERIFY(anywhere.waitFor(QStringLiteral("Keep Editing"), QStringLiteral("push button"), question));
        const QString asking = xdo::windowsNamed(question, true).value(0);
        QVERIFY2(!asking.isEmpty(), "the question shows no window");
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), asking}), 0);
        QCOMPARE(keys({QStringLiteral("Return")}), 0);
        QVERIFY(anywhere.gone(question));
        QVERIFY(bodyHolds(right, token + typed));
        QCOMPARE(editorsIn(right), 1);
        QCOMPARE(editorsIn(left), 0);
        xdo::snapshot(QStringLiteral("capture-kept"));

        // Closed, the capture's editor opens there with the token; it holds
        // text, so it too asks before it closes.
        QVERIFY(right.clickOn(QStringLiteral("Cancel"), QStringLiteral("push button"), newNote));
        QVERIFY(anywhere.clickOn(QStringLiteral("Discard"), QStringLiteral("push button"), question));
        QVERIFY(bodyHolds(right, token));
        QCOMPARE(editorsIn(right), 1);
        xdo::snapshot(QStringLiteral("capture-opened"));
        QVERIFY(right.clickOn(QStringLiteral("Cancel"), QStringLiteral("push button"), newNote));
        QVERIFY(anywhere.clickOn(QStringLiteral("Discard"), QStringLiteral("push button"), question));
        QVERIFY(right.gone(newNote));

        // A new note from the second window's Notes tab, with text, while
        // the first window adds another shell panel: the project's page
        // turns to its panels in both windows, the Notes tab's page goes,
        // and the editor stays with the text.
        QCOMPARE(xdo::run({"windowfocus", "--sync", second}), 0);
        QVERIFY(right.clickOn(QStringLiteral("Open Config"), QStringLiteral("push button")));
        QVERIFY(right.clickOn(QStringLiteral("Notes"), QStringLiteral("check box")));
        QVERIFY(right.clickOn(QStringLiteral("New note")));
        QVERIFY(right.waitFor(QStringLiteral("Save Note"), QStringLiteral("push button"), newNote));
        const QString written = QStringLiteral("Written in the Notes tab.");
        QVERIFY(typeIntoBody(right, written));
        QVERIFY(bodyHolds(right, written));
        QCOMPARE(xdo::run({"windowfocus", "--sync", first}), 0);
        QVERIFY(left.clickOn(QStringLiteral("Ctrl+Shift+P"), QStringLiteral("push button")));
        QVERIFY(xdo::screenSettles(patience));
        QCOMPARE(keys({QStringLiteral("1")}), 0);
        QVERIFY(xdo::screenSettles(patience));
        xdo::snapshot(QStringLiteral("capture-notes-tab-kept"));
        QVERIFY2(xdo::waitToSee([&] { return !right.find(QStringLiteral("Notes"), QStringLiteral("check box")); }, patience),
                 qPrintable(QStringLiteral("the Notes tab stayed:\n") + screen.describe()));
        QVERIFY(bodyHolds(right, written));
        QCOMPARE(editorsIn(right), 1);
        // And it still saves.
        QVERIFY(right.clickOn(QStringLiteral("Save Note"), QStringLiteral("push button"), newNote));
        QVERIFY(right.gone(newNote));
        const QDir notes(setup.repo + QStringLiteral("/docs/notes"));
        QVERIFY2(xdo::waitToSee([&] { return notes.entryList(QDir::Files).size() == 1; }, patience),
                 qPrintable(notes.entryList(QDir::Files).join(u' ')));
        const QByteArray saved = readFile(notes.filePath(notes.entryList(QDir::Files).value(0)));
        QVERIFY2(saved.contains(written.toUtf8()), saved.constData());
    }

    void readerFollowsItsFolderBack()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("readerFollowsItsFolderBack"), &output, 240000), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        const QString guide = setup.repo + QStringLiteral("/docs/guide.md");
        writeFile(guide, "# Guide\n\nThe reader shows this page.\n");
        const auto git = [&](const QStringList& arguments) { return GitFixture::gitOutput(setup.repo, arguments); };
        git({"add", "docs"});
        git({"commit", "-q", "-m", "Guide"});
        const QString branch = git({"branch", "--show-current"});
        git({"switch", "-q", "-c", "without-docs"});
        git({"rm", "-q", "-r", "docs"});
        git({"commit", "-q", "-m", "No docs"});
        git({"switch", "-q", branch});
        QVERIFY(QFile::exists(guide));

        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        QProcessEnvironment environment = setup.environment();
        screen.addTo(environment);
        xdo::RunningApp running;
        QVERIFY(running.start(environment));
        const QRect whole(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
        const Driven app{screen, whole};
        QVERIFY(place(running.window, whole));
        QVERIFY(xdo::screenSettles(patience));

        // A shell panel prints the guide's path, drawn in reverse (a dark
        // box on the light terminal) so the user sees where it is.
        // The project's Panel tray: 1 is Shell.
        QVERIFY(app.clickOn(QStringLiteral("Ctrl+Shift+P"), QStringLiteral("push button")));
        QVERIFY(xdo::screenSettles(patience));
        QCOMPARE(keys({QStringLiteral("1")}), 0);
        QVERIFY(xdo::screenSettles(patience));
        const QRect geometry = xdo::windowGeometry(running.window);
        QCOMPARE(click(geometry.topLeft() + QPoint(geometry.width() * 3 / 4, geometry.height() / 2)), 0);
        QCOMPARE(type(QStringLiteral("clear; printf '\\033[7m%s\\033[0m\\n' ") + guide + QLatin1Char('\n')), 0);
        QRect printed;
        const auto findPrinted = [&] {
            const QImage image = xdo::grabScreen();
            QRect box;
            for (int y = 0; y < image.height(); ++y) {
                int run = 0;
                for (int x = 0; x < image.width(); ++x) {
                    const bool dark = QColor(image.pixel(x, y)).lightness() < 60;
                    run = dark ? run + 1 : 0;
                    if (run >= 200) {
                        box |= QRect(x - run + 1, y, run, 1);
                    }
                }
            }
            printed = box;
            return box.width() >= 200 && box.height() >= 8;
        };
        const bool pathShown = xdo::waitToSee(findPrinted, patience);
        xdo::snapshot(QStringLiteral("reader-path"));
        QVERIFY2(pathShown, "the path was never printed");
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QString::number(printed.left() + 60), QString::number(printed.center().y()),
                           QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
                           QStringLiteral("keyup"), QStringLiteral("ctrl")}),
                 0);
        QVERIFY(app.waitFor(QStringLiteral("guide.md"), QStringLiteral("label")));
        QVERIFY(xdo::screenSettles(patience));
        xdo::snapshot(QStringLiteral("reader-shown"));
        const QImage shown = xdo::grabScreen();
        const QString moved = QStringLiteral("This file was moved or deleted.");
        QVERIFY(!screen.find(moved));

        // To the branch without docs/: the reader says the file is gone.
        git({"switch", "-q", "without-docs"});
        QVERIFY(!QFileInfo::exists(setup.repo + QStringLiteral("/docs")));
        QVERIFY(app.waitFor(moved, QStringLiteral("label")));
        xdo::snapshot(QStringLiteral("reader-gone"));
        // And back: the page again, as it was.
        git({"switch", "-q", branch});
        QVERIFY(QFile::exists(guide));
        const bool back = xdo::waitToSee([&] { return !screen.find(moved) && xdo::changedShare(shown, xdo::grabScreen()) < 0.01; },
                                         patience);
        xdo::snapshot(QStringLiteral("reader-back"));
        QVERIFY2(back, qPrintable(QStringLiteral("the reader did not show the file again: %1 of the screen differs; it shows:\n%2")
                                      .arg(xdo::changedShare(shown, xdo::grabScreen()))
                                      .arg(screen.describe())));
    }
};

QTEST_MAIN(NotesOnDisplayTest)
#include "tst_NotesOnDisplay.moc"
