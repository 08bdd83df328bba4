/*
 * Exercises a browser panel through its real widgets, with key presses and mouse clicks sent by
 * QTest. Harness wires a NavigatorPanel to a controller on a scripted page and to a HeldTransport,
 * and its action callbacks write what the panel asks for into plain lists. A test acts on the
 * panel or the controller, then checks widgets, the controller's state, the recorded page calls
 * and those lists. Suggestion requests wait in the transport until a test answers them, so late
 * and out-of-order answers can be played on purpose. With ORLO_SHOTS set, the tests also save
 * pictures along the way.
 */
#include "Orlo/UI/Browser/LauncherList.h"
#include "Orlo/UI/Browser/NavigatorButton.h"
#include "Orlo/UI/Browser/NavigatorDeviceFrame.h"
#include "Orlo/UI/Browser/NavigatorErrorOverlay.h"
#include "Orlo/UI/Browser/NavigatorFindBar.h"
#include "Orlo/UI/Browser/NavigatorPanel.h"
#include "Orlo/UI/Browser/NavigatorStartPage.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Browser/NavigatorToolbar.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloShell/Browser/SuggestClient.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace orlo;
using test::ScriptedWebView;

namespace {

// Suggestion answers the test hands out when it wants.
class HeldTransport : public SuggestTransport {
public:
    // One request as it came in: the text asked for and the callback that delivers the answer. The
    // callback takes an optional, so a request can also be answered with nothing.
    struct Fetch {
        QString query;
        std::function<void(std::optional<QByteArray>)> done;
    };
    // In order of arrival, and entries are not taken out when answered, so an index keeps meaning
    // the same request for the whole test.
    QList<Fetch> fetches;
    std::function<void()> fetch(const QString& query, std::function<void(std::optional<QByteArray>)> done) override
    {
        // The callback is stored, not run, so no answer can arrive inside the call that asked for
        // it.
        fetches.append({query, std::move(done)});
        // The function handed back does nothing: a request the panel has given up on stays in the
        // list and can still be answered, which is how the stale answers in addressField() are
        // made.
        return [] {};
    }
};

void saveShot(QWidget& widget, const QString& name)
{
    // The variable names the folder for the pictures. Unset or empty means no picture, and the
    // result of save() is not checked, so pictures do not decide whether a test passes.
    if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty())
        widget.grab().save(shots + "/" + name + ".png");
}

// The view as it is, then switched to the dark theme and back.
void saveShotsInBothThemes(QWidget& widget, const QString& name)
{
    // Without a folder the palette is left alone too, so a normal run does not go through the
    // theme switches.
    if (qEnvironmentVariableIsEmpty("ORLO_SHOTS"))
        return;
    saveShot(widget, name);
    widget.setPalette(ThemeApplier::palette(true));
    // Lets the widgets handle the palette change before the picture is taken; the same goes for
    // the switch back, so the test goes on with a settled view.
    QCoreApplication::processEvents();
    saveShot(widget, name + "-dark");
    // Ends on the light palette whatever the widget started with, so this suits only tests that
    // run in the light theme.
    widget.setPalette(ThemeApplier::palette(false));
    QCoreApplication::processEvents();
}

// A panel on a scripted page, in a window of its own.
struct Harness {
    // Filled in by scriptedNavigator() through the pointer passed to it. Tests use it to read the
    // recorded calls and to play page events.
    ScriptedWebView* page = nullptr;
    // Declared before the panel, which gets a raw pointer to it: members are destroyed in reverse
    // order, so the panel goes first.
    std::shared_ptr<NavigatorController> controller;
    // Shared with the panel's SuggestClient, so the test can read and answer the requests the
    // client makes.
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    std::unique_ptr<NavigatorPanel> panel;
    int portScans = 0;
    QStringList reopened;
    // Holds both kinds of drive requests in order: the id given to onArm, or the word "stop" for
    // onDisarm.
    QStringList armed;
    QList<QUrl> opened;

    explicit Harness(const std::optional<QUrl>& url = std::nullopt, NavigatorPanelInputs inputs = {}, bool dark = false)
    {
        controller = test::scriptedNavigator("home", url, &page, true);
        NavigatorPanelActions actions;
        // The callbacks capture this, so a Harness has to stay where it was built; moving one
        // would leave the panel calling into the old object.
        actions.onNeedsPortScan = [this] { ++portScans; };
        actions.onReopenClosed = [this](const QString& address) { reopened << address; };
        actions.onArm = [this](const QString& id) { armed << id; };
        actions.onDisarm = [this] { armed << "stop"; };
        actions.openInBrowser = [this](const QUrl& address) { opened << address; };
        panel = std::make_unique<NavigatorPanel>(controller.get(), std::move(inputs), std::move(actions),
                                                 std::make_unique<SuggestClient>(transport, SuggestClient::Parse(), 0));
        panel->setPalette(ThemeApplier::palette(dark));
        panel->resize(900, 560);
        panel->show();
        // Focus and visibility checks mean little before the window is exposed, so the constructor
        // waits for that.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }
    QLineEdit* omnibox() const { return panel->toolbar()->omnibox(); }
    QLineEdit* startField() const { return panel->startPage()->field(); }
    void answer(int index, const QStringList& suggestions)
    {
        // Builds the answer as an array of the query and the list of suggestions: for the query
        // "ne", answer(1, {"netflix", "news today"}) sends ["ne", ["netflix", "news today"]]. The
        // query is taken from the stored request, so an answer matches the request it belongs to.
        // The index must be that of a request already made.
        QJsonArray list;
        for (const QString& s : suggestions)
            list.append(s);
        transport->fetches[index].done(QJsonDocument(QJsonArray{transport->fetches[index].query, list}).toJson());
    }
};

// One set of data that gives the start page and the address list something of each kind. Tests
// count on its order: the favorite comes first, then the project's ports beginning with 5173.
NavigatorPanelInputs projectInputs()
{
    NavigatorPanelInputs inputs;
    inputs.projectName = "orlo";
    inputs.ports = PortGroups{{{5173, 10, "node", "/p"}, {8000, 11, "python3", "/p"}}, {{5432, 12, "postgres", "/"}}};
    inputs.favorites = {{"https://docs.example.com/guide", "User Guide"}};
    // The second entry has no title, so rows also have to cope with a page known only by its
    // address.
    inputs.recentlyClosed = {{"https://news.example.com/", "News", {}}, {"http://localhost:3000/admin/", std::nullopt, {}}};
    return inputs;
}

} // namespace

// Takes the addresses handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> caught;

public slots:
    // Called by QDesktopServices through its name, so it must remain a slot called "take" with a
    // QUrl parameter.
    void take(const QUrl& url) { caught << url; }
};

// The browser panel's view offscreen, on a scripted page: start page,
// address field and its list, toolbar, device frame, find bar, failure
// overlay and the drive menu.
class NavigatorPanelTest : public QObject {
    Q_OBJECT

private slots:
    void startPage()
    {
        // Runs the whole path once in each theme, with a new Harness each time so that no text or
        // highlight carries over.
        for (const bool dark : {false, true}) {
            Harness h(std::nullopt, projectInputs(), dark);
            QVERIFY(h.panel->showsStartPage());
            QVERIFY(!h.panel->toolbar()->isVisible());
            QTRY_VERIFY(h.startField()->hasFocus());
            // Showing the start page asks for the ports once, not again on each repaint or focus
            // change.
            QCOMPARE(h.portScans, 1);
            const QList<DormantRow> rows = h.panel->startPage()->list()->rows();
            // Row 0 is a header, row 1 the single favorite and row 2 the next header, which
            // carries the project name from the inputs.
            QCOMPARE(rows.at(0), DormantRow::header("Favorites"));
            QCOMPARE(rows.at(2), DormantRow::header("In orlo"));
            saveShot(*h.panel, dark ? "start-browsing-dark" : "start-browsing");

            for (const char* key : {"n", "e"}) {
                QTest::keyClicks(h.startField(), key);
                // Lets the event loop run between the keys so that each one leads to a request of
                // its own: "n" is request 0 and "ne" is request 1.
                QTest::qWait(5);
            }
            QCOMPARE(h.panel->startText(), QString("ne"));
            QCOMPARE(h.transport->fetches.size(), 2);
            h.answer(1, {"netflix", "news today"});
            QTRY_VERIFY(h.panel->startPage()->list()->rows().contains(DormantRow{OmniboxRow::suggestion("news today")}));
            saveShot(*h.panel, dark ? "start-searching-dark" : "start-searching");
            // Escape clears the text, then the highlight.
            QTest::keyClick(h.startField(), Qt::Key_Down);
            // Sets up the Escape checks: there is now both a text and a highlight, and each Escape
            // may take away only one of them.
            QVERIFY(h.panel->startHighlighted());
            QTest::keyClick(h.startField(), Qt::Key_Escape);
            QCOMPARE(h.startField()->text(), QString());
            QVERIFY(h.panel->startHighlighted());
            QVERIFY(h.panel->suggestions().isEmpty());
            QTest::keyClick(h.startField(), Qt::Key_Escape);
            QVERIFY(!h.panel->startHighlighted());

            // Down twice and Return: the project's first port.
            QTest::keyClick(h.startField(), Qt::Key_Down);
            // Headers are skipped: the first Down lands on the favorite and the second on port
            // 5173, though the "In orlo" header lies between them.
            QTest::keyClick(h.startField(), Qt::Key_Down);
            QTest::keyClick(h.startField(), Qt::Key_Return);
            QCOMPARE(h.controller->url(), QUrl("http://localhost:5173"));
            QVERIFY(!h.panel->showsStartPage());
            QVERIFY(h.panel->toolbar()->isVisible());
            QCOMPARE(h.omnibox()->text(), QString("http://localhost:5173"));
        }
        // The three values fit a total margin of 32, a limit of 560 and a floor of zero: 300 - 32
        // = 268, 1000 - 32 = 968 is cut to 560, and 20 - 32 would be negative and gives 0.
        QCOMPARE(NavigatorStartPage::cardWidth(300), 268);
        QCOMPARE(NavigatorStartPage::cardWidth(1000), 560);
        QCOMPARE(NavigatorStartPage::cardWidth(20), 0);
    }

    void emptyStartPageAndReopening()
    {
        NavigatorPanelInputs inputs;
        inputs.projectName = "p";
        Harness empty(std::nullopt, inputs);
        QVERIFY(empty.panel->startPage()->list()->rows().isEmpty());
        // isVisibleTo() asks whether the list itself is hidden, apart from whether the window is
        // on screen.
        QVERIFY(!empty.panel->startPage()->list()->isVisibleTo(empty.panel.get()));
        saveShot(*empty.panel, "start-empty");
        // Return with no text and no row to choose must do nothing, so the start page stays.
        QTest::keyClick(empty.startField(), Qt::Key_Return);
        QVERIFY(empty.panel->showsStartPage());

        Harness h(std::nullopt, projectInputs());
        const QList<DormantRow> rows = h.panel->startPage()->list()->rows();
        // Looked up by value, since the row's position depends on how many favorites, ports and
        // headers come before it.
        const int closed = int(rows.indexOf(DormantRow{projectInputs().recentlyClosed[0]}));
        QTest::mouseClick(h.panel->startPage()->list(), Qt::LeftButton, {}, h.panel->startPage()->list()->rowRect(closed).center());
        // A recently closed row does two things: it reports the address through onReopenClosed and
        // loads the page here.
        QCOMPARE(h.reopened, QStringList{"https://news.example.com/"});
        QCOMPARE(h.controller->url(), QUrl("https://news.example.com/"));
    }

    void addressField()
    {
        Harness h(QUrl("https://example.com/"), projectInputs());
        QCOMPARE(h.omnibox()->text(), QString("https://example.com/"));
        h.omnibox()->setFocus();
        h.omnibox()->clear();
        for (const char* key : {"a", "b", "c"}) {
            QTest::keyClicks(h.omnibox(), key);
            QTest::qWait(5);
        }
        // Requests 0, 1 and 2 are for "a", "ab" and "abc". Emptying the field before the typing
        // added none.
        QCOMPARE(h.transport->fetches.size(), 3);
        // Late answers for "a" and "ab" are dropped, whatever their order.
        h.answer(1, {"ab stale"});
        h.answer(0, {"a stale"});
        // Gives a wrongly accepted answer the chance to show up; without it the check below could
        // pass too early.
        QCoreApplication::processEvents();
        QVERIFY(h.panel->suggestions().isEmpty());
        h.answer(2, {"abc one", "abc two"});
        QTRY_COMPARE(h.panel->suggestions(), (QStringList{"abc one", "abc two"}));
        QVERIFY(h.panel->dropdown()->isVisible());
        saveShotsInBothThemes(*h.panel, "suggestions");

        // An address empties the suggestions at once.
        QTest::keyClicks(h.omnibox(), ".dev");
        QVERIFY(h.panel->suggestions().isEmpty());
        // A request would have had time to start here. The count stays at 3, so "abc.dev" is not
        // sent out for suggestions.
        QTest::qWait(5);
        QCOMPARE(h.transport->fetches.size(), 3);

        // A redirect while typing leaves the text alone.
        h.page->navigate(QUrl("https://example.com/moved"), "Moved");
        QCOMPARE(h.omnibox()->text(), QString("abc.dev"));
        // Escape keeps the text; Return still commits it.
        QTest::keyClick(h.omnibox(), Qt::Key_Escape);
        // Escape ends the editing state and closes the list, which is a different thing from
        // clearing the text; on the start page the same key does clear it.
        QVERIFY(!h.panel->isEditingOmnibox());
        QVERIFY(!h.panel->dropdown()->isVisible());
        QCOMPARE(h.omnibox()->text(), QString("abc.dev"));
        QTest::keyClick(h.omnibox(), Qt::Key_Return);
        // Typed without a scheme, the address gets https, and the field then shows the full
        // address again.
        QCOMPARE(h.controller->url(), QUrl("https://abc.dev"));
        QTRY_COMPARE(h.omnibox()->text(), QString("https://abc.dev"));

        // Down, Down, Up, Return on the list: the highlighted row.
        h.omnibox()->selectAll();
        QTest::keyClicks(h.omnibox(), "news");
        QTest::keyClick(h.omnibox(), Qt::Key_Down);
        QTest::keyClick(h.omnibox(), Qt::Key_Down);
        QTest::keyClick(h.omnibox(), Qt::Key_Up);
        const QList<DormantRow> rows = h.panel->omniboxRows();
        // highlighted() is an index into omniboxRows(). QList::value() gives a default row for an
        // index out of range, so a wrong highlight fails the comparison instead of stopping the
        // program.
        QCOMPARE(rows.value(*h.panel->highlighted()), DormantRow{projectInputs().recentlyClosed[0]});
        QTest::keyClick(h.omnibox(), Qt::Key_Return);
        QCOMPARE(h.reopened, QStringList{"https://news.example.com/"});
        QCOMPARE(h.controller->url(), QUrl("https://news.example.com/"));
        QVERIFY(!h.panel->dropdown()->isVisible());

        // A search goes to the search engine.
        h.omnibox()->selectAll();
        QTest::keyClicks(h.omnibox(), "c++ & d=e #f");
        QTest::keyClick(h.omnibox(), Qt::Key_Return);
        QCOMPARE(h.controller->url()->host(), QString("www.google.com"));
        // The reserved characters must be escaped: a bare & would begin another parameter, # would
        // end the query, and + can be read as a space. So "c++" becomes c%2B%2B and a space
        // becomes %20.
        QVERIFY(h.controller->url()->toEncoded().endsWith("q=c%2B%2B%20%26%20d%3De%20%23f"));

        // A click on a row of the list, the keyboard still in the field.
        h.omnibox()->setFocus();
        h.omnibox()->selectAll();
        QTest::keyClicks(h.omnibox(), "pizza");
        // The word is typed without pauses, so the number of requests is not fixed. The test waits
        // for the one with the full text and answers the last in the list.
        QTRY_COMPARE(h.transport->fetches.last().query, QString("pizza"));
        h.answer(int(h.transport->fetches.size()) - 1, {"pizza near me"});
        // Two rows are expected once the answer is in; row 1 is the suggestion, as the search
        // address checked after the click shows.
        QTRY_COMPARE(h.panel->dropdownList()->rows().size(), 2);
        QVERIFY(h.panel->dropdown()->isVisible());
        QTest::mouseClick(h.panel->dropdownList(), Qt::LeftButton, {}, h.panel->dropdownList()->rowRect(1).center());
        QCOMPARE(h.controller->url(), NavigatorOmnibox::searchURL("pizza near me"));
        QVERIFY(!h.panel->dropdown()->isVisible());
    }

    // Every badge and optional button, on a page an engine took over.
    void toolbar()
    {
        for (const bool dark : {false, true}) {
            NavigatorPanelInputs inputs = projectInputs();
            inputs.presentation = BrowserDrivePresentation::make(QString("a"), false, {{"a", "Claude <b>one</b>"}}, true, true);
            Harness h(QUrl("https://example.com/"), inputs, dark);
            // On the stack and declared after the Harness, so it is destroyed first. In the other
            // order, a panel that still had it as a child would try to delete a stack object.
            QWidget engineView;
            NavigatorEngineCommands commands;
            commands.load = [](const QUrl&) {};
            commands.goBack = commands.goForward = commands.reload = [] {};
            commands.showDevTools = [] {};
            h.controller->installAlternateBrowser(&engineView, commands);
            // Two steps in are needed for the 125% checked below, and the zoom button is on show
            // only while the zoom differs from normal.
            h.controller->zoomPage(1);
            h.controller->zoomPage(1);
            h.controller->setDevice(NavigatorDevice::iPhoneSE());
            NavigatorToolbar* bar = h.panel->toolbar();
            QCOMPARE(bar->zoomButton()->text(), QString("125%"));
            QStringList badges;
            for (NavigatorBadge* badge : bar->badges())
                badges << badge->text();
            // The badge keeps the agent's name as it came, tags included. The tool tip escapes it
            // inside a span, because Qt reads a tool tip that looks like markup as rich text.
            QCOMPARE(badges, (QStringList{"Driven by Claude <b>one</b>", "Loopback only", "Opened by an agent"}));
            // Page and agent text is never read as markup.
            QCOMPARE(bar->badges().first()->toolTip(), QString("<span>Driven by Claude &lt;b&gt;one&lt;/b&gt;</span>"));
            QVERIFY(bar->driveButton()->isVisible());
            QCOMPARE(bar->driveButton()->symbol(), QString("cursorarrow.click.2"));
            QVERIFY(bar->toolsButton()->isVisible() && bar->rotateButton()->isVisible());
            QCOMPARE(bar->deviceButton()->symbol(), QString("iphone"));
            QCOMPARE(bar->backButton()->toolTip(), QString("Back (Alt+←)"));
            QCOMPARE(bar->reloadButton()->toolTip(), QString("Reload (Ctrl+Shift+Alt+R)"));
            h.panel->resize(1100, 300);
            saveShot(*h.panel->toolbar(), dark ? "toolbar-dark" : "toolbar");
            // A click on the zoom figure goes straight back to 1.0, not one step down, and the
            // button then hides itself.
            bar->zoomButton()->click();
            QCOMPARE(h.controller->zoom(), 1.0);
            QVERIFY(!bar->zoomButton()->isVisible());
        }
        // On the web view alone: no drive menu, no developer tools.
        Harness plain(QUrl("https://example.com/"));
        QVERIFY(!plain.panel->toolbar()->driveButton()->isVisible());
        QVERIFY(!plain.panel->toolbar()->toolsButton()->isVisible());
        plain.panel->toolbar()->openButton()->click();
        // With openInBrowser set, the address goes to that callback; openInBrowser() covers a
        // panel without one.
        QCOMPARE(plain.opened, QList<QUrl>{QUrl("https://example.com/")});
    }

    void driveMenu_data()
    {
        using P = BrowserDrivePresentation;
        QTest::addColumn<BrowserDrivePresentation>("presentation");
        // Expected menu entries in order, as flat text. The tool tip part is empty unless the
        // action has one of its own, and a separator reads as "|1|": no title, enabled.
        QTest::addColumn<QStringList>("entries"); // "title|enabled|tooltip"
        QTest::newRow("no agents") << P::make(std::nullopt, false, {}, false, false)
                                   << QStringList{"No agent panels running in this project|0|"};
        // The ampersand in the name is doubled in the menu, since a single & in an action's text
        // marks a shortcut letter and would not be shown.
        QTest::newRow("idle") << P::make(std::nullopt, false, {{"a", "A & B"}}, false, false)
                              << QStringList{"Let A && B drive this|1|"};
        // While one agent drives, the offers to all agents are greyed, the driving one included,
        // and the tool tip says what to do first.
        QTest::newRow("driven") << P::make(QString("a"), false, {{"a", "A"}, {"b", "B"}}, false, false)
                                << QStringList{"Let A drive this|0|<span>A is driving this panel; stop it first</span>",
                                               "Let B drive this|0|<span>A is driving this panel; stop it first</span>", "|1|",
                                               "Stop driving|1|"};
        // Stopping must stay possible even when the driving agent is no longer in the list.
        QTest::newRow("driven, nobody running") << P::make(QString("a"), false, {}, false, false)
                                                << QStringList{"No agent panels running in this project|0|", "|1|", "Stop driving|1|"};
    }
    void driveMenu()
    {
        QFETCH(BrowserDrivePresentation, presentation);
        QFETCH(QStringList, entries);
        NavigatorPanelInputs inputs;
        inputs.presentation = presentation;
        Harness h(QUrl("https://example.com/"), inputs);
        QStringList found;
        // An action without a tool tip of its own returns its text with the shortcut marks
        // removed. That default is counted as no tool tip: "Let A && B drive this" gives "Let A &
        // B drive this", which matches after the replace.
        for (QAction* action : h.panel->toolbar()->driveMenu()->actions())
            found << action->text() + "|" + QString::number(action->isEnabled()) + "|"
                    + (action->toolTip() == QString(action->text()).replace("&&", "&") ? QString() : action->toolTip());
        QCOMPARE(found, entries);
        for (QAction* action : h.panel->toolbar()->driveMenu()->actions())
            if (action->isEnabled() && !action->isSeparator())
                action->trigger();
        // The filter counts enabled entries, and the separator before "Stop driving" is one of
        // them though it is not triggered. For "driven" it finds 2, less 1 for the separator,
        // which leaves the single "stop"; for "idle" it is 1 - 0.
        QCOMPARE(h.armed.size(), int(entries.filter("|1|").size() - (presentation.showsStopDriving ? 1 : 0)));
    }

    void deviceMenu()
    {
        Harness h(QUrl("https://example.com/"));
        QMenu* menu = h.panel->toolbar()->deviceMenu();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"Desktop", "", "iPhone SE", "iPhone 16 Pro", "iPhone 16 Pro Max", "iPad Pro 11\""}));
        // Index 1 is the separator, so the devices begin at 2 and index 3 is the iPhone 16 Pro.
        menu->actions().at(3)->trigger();
        QCOMPARE(h.controller->device(), NavigatorDevice::iPhone16Pro());
        h.controller->rotateDevice();
        // Choosing the device that is already set still has an effect: it turns the device upright
        // again.
        menu->actions().at(3)->trigger();
        QVERIFY(!h.controller->isDeviceRotated());
        menu->actions().at(0)->trigger();
        QCOMPARE(h.controller->device(), std::nullopt);
        QCOMPARE(h.panel->toolbar()->deviceButton()->symbol(), QString("display"));
    }

    void deviceGeometry_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("rotated");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("body");
        // Measured from the screen's top left corner and already scaled, so the values do not
        // depend on where the body sits in the area.
        QTest::addColumn<QRectF>("pageInScreen");
        // The body is the 375 x 667 screen with 14 on each side: 403 x 695. The page starts 20
        // down, which leaves 667 - 20 = 647. The area has room to spare, yet the scale stops at 1.
        QTest::newRow("SE, large area") << "iphone-se" << false << QSizeF(1000, 1000) << 1.0 << QSizeF(403, 695)
                                        << QRectF(0, 20, 375, 647);
        // The body's sides swap and the strip of 20 above the page is gone, so the page fills the
        // whole 667 x 375 screen.
        QTest::newRow("SE rotated") << "iphone-se" << true << QSizeF(1000, 1000) << 1.0 << QSizeF(695, 403)
                                    << QRectF(0, 0, 667, 375);
        // Here the page keeps clear of both short sides and the bottom: 874 - 2 * 62 = 750 wide
        // and 402 - 21 = 381 high.
        QTest::newRow("16 Pro rotated") << "iphone-16-pro" << true << QSizeF(2000, 2000) << 1.0 << QSizeF(898, 426)
                                        << QRectF(62, 0, 750, 381);
        // The unscaled body is 858 x 1218. With 48 kept free in each direction, the height allows
        // 752 / 1218, about 0.617, and the width 552 / 858, about 0.643. The smaller one wins, so
        // the body is exactly 752 high.
        QTest::newRow("iPad in 600 x 800") << "ipad-pro-11" << false << QSizeF(600, 800) << 752.0 / 1218.0
                                           << QSizeF(858 * 752.0 / 1218.0, 752) << QRectF(0, 24 * 752.0 / 1218.0, 834 * 752.0 / 1218.0, 1150 * 752.0 / 1218.0);
    }
    void deviceGeometry()
    {
        QFETCH(QString, id);
        QFETCH(bool, rotated);
        QFETCH(QSizeF, area);
        QFETCH(double, scale);
        QFETCH(QSizeF, body);
        QFETCH(QRectF, pageInScreen);
        // The id must be one of the known devices, since the result of the search is used without
        // a check for a miss.
        const NavigatorDevice device = *std::find_if(NavigatorDevice::all().begin(), NavigatorDevice::all().end(),
                                                     [&](const NavigatorDevice& d) { return d.id == id; });
        const NavigatorDeviceFrame::Geometry g = NavigatorDeviceFrame::geometry(device, rotated, area);
        // Compared with a tolerance, because scales such as 752 / 1218 have no exact binary value.
        QVERIFY(qAbs(g.scale - scale) < 1e-9);
        QVERIFY(qAbs(g.body.width() - body.width()) < 1e-6 && qAbs(g.body.height() - body.height()) < 1e-6);
        QCOMPARE(g.body.center(), QPointF(area.width() / 2, area.height() / 2));
        const QRectF page = g.page.translated(-g.screen.topLeft());
        QVERIFY2(qAbs(page.left() - pageInScreen.left()) < 1e-6 && qAbs(page.top() - pageInScreen.top()) < 1e-6
                     && qAbs(page.width() - pageInScreen.width()) < 1e-6 && qAbs(page.height() - pageInScreen.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(page.left()).arg(page.top()).arg(page.width()).arg(page.height())));
        // The body's corner is the screen's corner widened by the bezel, so the two curves share a
        // centre, and both are scaled together.
        QCOMPARE(g.bodyRadius, g.scale * (g.bezel + device.cornerRadius));
    }

    // Each device upright and rotated, with a dark page tint; the fitted
    // scale reaches the controller once per change.
    void deviceFrames()
    {
        Harness h(QUrl("https://example.com/"));
        QWidget fakePage;
        QList<double> reported;
        for (const NavigatorDevice& device : NavigatorDevice::all())
            for (const bool rotated : {false, true}) {
                h.controller->setDevice(device);
                if (rotated)
                    h.controller->rotateDevice();
                h.controller->setPageTint(NavigatorPageTint{NavigatorTintColor{0.1, 0.12, 0.2}, NavigatorTintColor{1, 1, 1}});
                // The frame has to be laid out again before its geometry and the scale it reports
                // can be compared.
                QCoreApplication::processEvents();
                QVERIFY(h.panel->deviceFrame()->isVisible());
                const NavigatorDeviceFrame::Geometry& g = h.panel->deviceFrame()->current();
                QCOMPARE(h.controller->deviceFitScale(), g.scale);
                // The page rectangle can have fractions after scaling, while a widget sits on
                // whole pixels; toAlignedRect() rounds outwards, so the surface covers the whole
                // page area.
                QCOMPARE(h.panel->surface()->geometry(), g.page.toAlignedRect());
                saveShotsInBothThemes(*h.panel, "device-" + device.id + (rotated ? "-rotated" : ""));
            }
        // A smaller panel shrinks the device and reports the new scale.
        const double before = h.controller->deviceFitScale();
        h.panel->resize(500, 400);
        QCoreApplication::processEvents();
        QVERIFY(h.controller->deviceFitScale() < before);
        // Without a device the frame goes away and the surface must return to scale 1, or the page
        // would stay shrunk.
        h.controller->setDevice(std::nullopt);
        QVERIFY(!h.panel->deviceFrame()->isVisible());
        QCOMPARE(h.panel->surface()->scale(), 1.0);
    }

    void findBar()
    {
        Harness h(QUrl("https://example.com/"));
        h.omnibox()->setFocus();
        h.omnibox()->selectAll();
        // Starts an edit in the address field, so that the check below shows the find bar ending
        // it.
        QTest::keyClicks(h.omnibox(), "x");
        h.controller->showFindBar();
        QVERIFY(h.panel->findBar()->isVisible());
        QVERIFY(!h.panel->isEditingOmnibox());
        QTRY_VERIFY(h.panel->findBar()->field()->hasFocus());
        QTest::keyClicks(h.panel->findBar()->field(), "abc");
        // Each key searches again: "a", "ab" and "abc" make three finds.
        QCOMPARE(h.page->finds.size(), 3);
        QCOMPARE(h.page->finds.last().text, QString("abc"));
        // The page's answer is played by hand; "Not found" appears in response to it, not to the
        // typing.
        h.page->finds.last().done(false);
        QVERIFY(h.panel->findBar()->notFound()->isVisible());
        saveShotsInBothThemes(*h.panel, "find-bar");
        saveShot(*h.panel->findBar(), "find-bar-alone");
        QVERIFY(h.panel->findBar()->closeButton()->isVisible());
        // The button's geometry is relative to the bar and the bar's to the panel, so the button
        // is shifted by the bar's position first. It must lie fully inside, or part of it would be
        // cut off.
        QVERIFY(h.panel->findBar()->geometry().contains(h.panel->findBar()->closeButton()->geometry().translated(h.panel->findBar()->pos())));
        QTest::keyClick(h.panel->findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(h.page->finds.last().backward);
        QTest::keyClick(h.panel->findBar()->field(), Qt::Key_Escape);
        QVERIFY(!h.controller->findBarShowing());
        QVERIFY(!h.panel->findBar()->isVisible());
        // Reopened, the text is still there.
        h.controller->showFindBar();
        QCOMPARE(h.panel->findBar()->field()->text(), QString("abc"));
        // The text is kept, but the old "Not found" belongs to an earlier search and must not
        // return with it.
        QVERIFY(!h.panel->findBar()->notFound()->isVisible());
    }

    void failureOverlay()
    {
        for (const bool dark : {false, true}) {
            Harness h(std::nullopt, {}, dark);
            h.controller->load(QUrl("http://localhost:5173/"));
            h.controller->pageNavigationFailed(NavigatorLoadError{"engine", -102, "refused", QUrl("http://localhost:5173/")});
            // A failed first load must leave the start page, although no page was ever shown.
            QVERIFY(!h.panel->showsStartPage());
            QVERIFY(h.panel->toolbar()->isVisible());
            QVERIFY(h.panel->errorOverlay()->isVisible());
            // The message is made from the port in the address; the "refused" passed in is not
            // what the user sees.
            QCOMPARE(h.panel->errorOverlay()->message()->text(), QString("Nothing is listening on :5173"));
            QCOMPARE(h.panel->errorOverlay()->message()->textFormat(), Qt::PlainText);
            saveShot(*h.panel, dark ? "failure-dark" : "failure");
            // Drops the first load from the record, so the comparison below sees only what Retry
            // caused.
            h.page->calls.clear();
            h.panel->errorOverlay()->retryButton()->click();
            QCOMPARE(h.page->calls, QStringList{"load http://localhost:5173/"});
            QVERIFY(!h.panel->errorOverlay()->isVisible());
        }
        // Without an address: message and Retry only; a long address is
        // shortened in the middle.
        Harness h;
        // This kind of failure brings only a text, so the address line is hidden. The tag in the
        // message must show up as typed.
        h.controller->reportAlternateBrowserFailure("<img src=x> went wrong");
        QVERIFY(!h.panel->errorOverlay()->address()->isVisibleTo(h.panel.get()));
        QCOMPARE(h.panel->errorOverlay()->message()->text(), QString("<img src=x> went wrong"));
        // 424 characters in all, with a distinct end, far more than a panel 900 wide can show on
        // one line.
        const QString longAddress = "https://example.com/" + QString(400, 'a') + "/end";
        h.controller->pageNavigationFailed(NavigatorLoadError{"engine", -105, "gone", QUrl(longAddress)});
        QVERIFY(h.panel->errorOverlay()->address()->text().contains(QString::fromUtf8("…")));
    }

    // Greyed text (the failed address, "Not found", an inspecting badge)
    // follows a switch of theme instead of keeping the light theme's grey.
    void followsTheTheme()
    {
        NavigatorPanelInputs inputs;
        inputs.presentation = BrowserDrivePresentation::make(std::nullopt, true, {}, false, false);
        Harness h(std::nullopt, inputs);
        h.controller->load(QUrl("http://localhost:5173/"));
        h.controller->pageNavigationFailed(NavigatorLoadError{"engine", -102, "refused", QUrl("http://localhost:5173/")});
        h.controller->showFindBar();
        QTest::keyClicks(h.panel->findBar()->field(), "abc");
        h.page->finds.last().done(false);
        // Reads the colours anew at each call, which lets the same function serve before and after
        // the switch.
        const auto greys = [&] {
            return QList<QColor>{h.panel->errorOverlay()->address()->palette().color(QPalette::WindowText),
                                 h.panel->findBar()->notFound()->palette().color(QPalette::WindowText),
                                 h.panel->toolbar()->badges().value(0)->tint()};
        };
        // Checked before greys() runs: value(0) of an empty list is a null badge, and its tint()
        // would be read through it.
        QCOMPARE(h.panel->toolbar()->badges().size(), 1);
        for (const QColor& grey : greys())
            QVERIFY2(grey.lightness() < 128, qPrintable(grey.name()));
        h.panel->setPalette(ThemeApplier::palette(true));
        // Repeated until it holds, since the widgets may take up the new palette only once events
        // have run.
        QTRY_VERIFY(std::ranges::all_of(greys(), [](const QColor& grey) { return grey.lightness() > 128; }));
        saveShot(*h.panel, "failure-after-switch-dark");
    }

    // "Open in Browser" hands web pages to the desktop and nothing else.
    void openInBrowser()
    {
        UrlCatcher catcher;
        // The handlers cover file and mailto as well, so an address handed over by mistake is
        // recorded here instead of opening a program on the desktop.
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "take");
        // Declared after the catcher, so it runs first, also when a check returns early. Otherwise
        // the desktop service would keep pointing at a destroyed object.
        const auto cleanup = qScopeGuard([] {
            for (const char* scheme : {"http", "https", "file", "mailto"})
                QDesktopServices::unsetUrlHandler(scheme);
        });
        for (const char* address : {"https://example.com/", "http://localhost:3000/", "file:///etc/passwd", "mailto:a@example.com"}) {
            NavigatorPanelInputs inputs;
            inputs.url = QUrl(address);
            auto controller = test::scriptedNavigator("home", std::nullopt);
            // With empty actions there is no openInBrowser callback, so the panel uses its own way
            // to the desktop. The address comes from the inputs, as the controller was given none.
            NavigatorPanel panel(controller.get(), inputs, {}, nullptr);
            panel.toolbar()->openButton()->click();
        }
        QCOMPARE(catcher.caught, (QList<QUrl>{QUrl("https://example.com/"), QUrl("http://localhost:3000/")}));
    }

    // Hostile input: 64 KiB typed as an address, a title of 10,000
    // characters; the panel stays usable and quick.
    void hostileInput()
    {
        Harness h(QUrl("https://example.com/"), projectInputs());
        // The space makes this a search and not an address, which is why the search host is
        // expected below.
        const QString huge = QString(65536, u'a') + " b";
        QElapsedTimer timer;
        timer.start();
        // Sent as a signal, not typed: 65,538 key events would swamp the timing, and a QLineEdit
        // takes only 32,767 characters by default.
        emit h.omnibox()->textEdited(huge);
        QTest::keyClick(h.omnibox(), Qt::Key_Down);
        QTest::keyClick(h.omnibox(), Qt::Key_Return);
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(h.controller->url()->host(), QString("www.google.com"));
        QVERIFY(!h.panel->isEditingOmnibox());
        h.page->navigate(QUrl("https://example.com/long"), QString(10000, u'T'));
        // The title is kept whole; whatever shortens it for display must not change what the
        // controller holds.
        QCOMPARE(h.controller->title()->size(), 10000);
        QVERIFY(h.panel->toolbar()->isVisible());
    }

    // The page's one widget moves from view to view and outlives each; it is
    // never made again, so the page keeps its state.
    void pageMovesBetweenViews()
    {
        ScriptedWebView* page = nullptr;
        auto controller = test::scriptedNavigator("home", QUrl("https://example.com/"), &page);
        auto* widget = new QWidget;
        page->view = widget;
        // Turns null by itself if anything deletes the widget, so the check at the end does not
        // touch freed memory.
        QPointer<QWidget> alive(widget);
        // Each panel is destroyed at the end of its round, and the second must find the widget
        // alive. A QWidget deletes its children, so the panel has to let go of the page before it
        // is gone.
        for (int round = 0; round < 2; ++round) {
            auto panel = std::make_unique<NavigatorPanel>(controller.get(), NavigatorPanelInputs{}, NavigatorPanelActions{}, nullptr);
            panel->resize(600, 400);
            panel->show();
            QCOMPARE(panel->surface()->page(), widget);
            QVERIFY(panel->isAncestorOf(widget));
            QVERIFY(widget->isVisible());
            // An emulated device takes the page into its screen, and gives it back.
            controller->setDevice(NavigatorDevice::iPhoneSE());
            QVERIFY(panel->deviceFrame()->isAncestorOf(widget));
            controller->setDevice(std::nullopt);
            QVERIFY(!panel->deviceFrame()->isAncestorOf(widget));
        }
        QVERIFY(alive);
        QCOMPARE(widget->parentWidget(), nullptr);
        // One load across two panels and two device switches: changing views does not load the
        // page again.
        QCOMPARE(page->calls.count("load https://example.com/"), 1);
        // The widget has no parent by now, so nothing else would free it.
        delete widget;
    }

    // The toolbar's keys, caught while the keyboard is in the panel.
    void keys()
    {
        Harness h(QUrl("https://example.com/"));
        h.omnibox()->setFocus();
        QTRY_VERIFY(h.omnibox()->hasFocus());
        // Forgets the calls made while the page was set up, so only those caused by the keys are
        // compared.
        h.page->calls.clear();
        // The keys go to the address field itself, which has uses of its own for arrows; the panel
        // must take these combinations before the field does.
        QTest::keyClick(h.omnibox(), Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(h.omnibox(), Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(h.omnibox(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        // Each combination must act exactly once, as a key handled by both the field and the panel
        // would add a call.
        QCOMPARE(h.page->calls, (QStringList{"back", "forward", "reload"}));
        // A focus request of the controller reaches the address field.
        h.omnibox()->clearFocus();
        h.controller->requestAddressFocus();
        QTRY_VERIFY(h.omnibox()->hasFocus());
    }
};

int main(int argc, char** argv)
{
    // This attribute has to be set before the QApplication is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    NavigatorPanelTest test;
    // qExec() returns the number of failed tests, so the exit code is zero only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_NavigatorPanel.moc"
