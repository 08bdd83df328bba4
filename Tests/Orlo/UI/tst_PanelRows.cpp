/*
 * Drives PanelRow and PanelRowMenu with simulated mouse and key events and compares what comes
 * back: menu titles, layout rectangles, title texts and the callbacks that fire. The menu test
 * passes a PanelRowInputs value straight to PanelRowMenu::items; the widget tests hand one to
 * setInputs, read the row, change a few fields and hand it over again. The two tests that click
 * and type put the row in a window and wait until it is exposed before sending events.
 */
#include "Orlo/UI/Sidebar/PanelRow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace orlo;

// Lets the inputs travel through the test table as a column type. The macro must stand at global
// scope, so the type is spelled with its namespace.
Q_DECLARE_METATYPE(orlo::PanelRowInputs)

namespace {

// The default title differs from "shell", so titlesAndHelp can tell the stored title from the one
// shown for a shell.
Panel makePanel(PanelKind kind, const QString& title = QStringLiteral("stored"))
{
    Panel panel;
    panel.id = QStringLiteral("P1");
    panel.kind = kind;
    panel.title = title;
    return panel;
}

// Sets the panel and the accent and leaves the other fields at their defaults, which the expected
// menu of the plain row depends on.
PanelRowInputs inputs(PanelKind kind)
{
    PanelRowInputs in;
    in.panel = makePanel(kind);
    in.accent = Qt::blue;
    return in;
}

// The titles of a menu as text, "-" for a separator, disabled items in brackets.
QStringList titles(const QList<PanelRowMenu::Item>& items)
{
    // Compares no more of an item than its kind, title and enabled state: "Move to" appears as one
    // title, without its targets.
    QStringList out;
    for (const PanelRowMenu::Item& item : items) {
        if (item.kind == PanelRowMenu::Item::Kind::divider)
            out.append("-");
        else
            out.append(item.enabled ? item.title : "[" + item.title + "]");
    }
    return out;
}

} // namespace

// A panel row as the user meets it: its layouts, menus, title editing, and
// clicks on its parts.
class PanelRowsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows start from copies of plain, so they differ from it just by the fields assigned
    // afterwards. The two browser rows share one variable; streaming it into a row copies it, so
    // the later assignment leaves the first row as it was.
    void menus_data()
    {
        QTest::addColumn<PanelRowInputs>("in");
        QTest::addColumn<QStringList>("expected");
        PanelRowInputs plain = inputs(PanelKind::shell);
        QTest::newRow("plain") << plain << QStringList{"Rename…", "-", "Close Panel"};
        PanelRowInputs running = plain;
        running.isRunning = true;
        // The split entry depends on this callback being set. An empty body is enough, because the
        // menu is built here but nothing in it is triggered.
        running.onOpenInSplit = [] {};
        QTest::newRow("running, may split")
            << running << QStringList{"Open in Split", "-", "Rename…", "-", "Close Panel (stops it running)"};
        PanelRowInputs split = plain;
        split.onSeparateFromSplit = [] {};
        split.moveTargets = {Project{"t", "Target"}};
        split.onMoveTo = [](const Project&) {};
        QTest::newRow("in a split, movable")
            << split << QStringList{"Separate from Split", "-", "Rename…", "Move to", "-", "Close Panel"};
        // "Move to" needs both the targets and onMoveTo. The row above sets both and gets the
        // entry; this one has targets alone and keeps the plain menu.
        PanelRowInputs noMover = plain;
        noMover.moveTargets = {Project{"t", "Target"}};
        QTest::newRow("targets without a mover") << noMover << QStringList{"Rename…", "-", "Close Panel"};
        PanelRowInputs browser = inputs(PanelKind::browser);
        // With both flags false the favorites entry stays in the menu but disabled. The callback
        // is set in both browser rows, so the flags alone make the difference.
        browser.browserMarks = BrowserRowMarks{false, false, [] {}};
        QTest::newRow("browser without address")
            << browser << QStringList{"[Add to Favorites]", "-", "Rename…", "-", "Close Panel"};
        browser.browserMarks = BrowserRowMarks{true, true, [] {}};
        QTest::newRow("favourite browser")
            << browser << QStringList{"Remove from Favorites", "-", "Rename…", "-", "Close Panel"};
    }
    void menus()
    {
        QFETCH(PanelRowInputs, in);
        QFETCH(QStringList, expected);
        QCOMPARE(titles(PanelRowMenu::items(in)), expected);
    }

    // The collapsed row keeps the close button's place; compact rows have
    // none; the expanded row's bottom line shows only for a worktree or a model.
    void layouts()
    {
        PanelRow row(nullptr);
        row.resize(260, 26);
        row.setInputs(inputs(PanelKind::shell));
        // Taken before hovering and held by value, so the title rectangle can be compared with the
        // one after it.
        PanelRow::Geometry rest = row.geometry();
        QVERIFY(!rest.closeShown);
        QCOMPARE(rest.close.size(), QSizeF(14, 14));
        row.setHovering(true);
        const PanelRow::Geometry hovered = row.geometry();
        QVERIFY(hovered.closeShown);
        QCOMPARE(hovered.title, rest.title); // the title does not shift

        PanelRowInputs compact = inputs(PanelKind::shell);
        compact.isCompact = true;
        // Asks for the expanded density as well, to show that isCompact wins over it.
        compact.density = PanelRowDensity::expanded;
        row.setInputs(compact);
        QVERIFY(!row.usesExpandedLayout());
        QVERIFY(row.geometry().close.isNull());

        PanelRowInputs worktree = inputs(PanelKind::agent);
        worktree.density = PanelRowDensity::expanded;
        // The two rectangles trade places: a worktree gives a bottom line and a null checkout, the
        // main checkout below a checkout and a null bottom line.
        worktree.checkout = Checkout::worktree("claude/1", false, std::nullopt);
        row.setInputs(worktree);
        QVERIFY(row.usesExpandedLayout());
        QVERIFY(!row.geometry().bottomLine.isNull());
        QVERIFY(row.geometry().checkout.isNull());
        PanelRowInputs main = worktree;
        main.checkout = Checkout::main("main");
        row.setInputs(main);
        QVERIFY(row.geometry().bottomLine.isNull());
        QVERIFY(!row.geometry().checkout.isNull());
        main.panel.modelId = "qwen3:cloud";
        row.setInputs(main);
        QVERIFY(!row.geometry().bottomLine.isNull());
        // The temporary row never received inputs, so its height at the same width is that of the
        // default layout.
        QVERIFY(row.heightForWidth(260) > PanelRow(nullptr).heightForWidth(260));
    }

    // A shell is "shell" whatever its stored title; a custom title wins; the
    // help text adds the checkout.
    void titlesAndHelp()
    {
        PanelRow row(nullptr);
        PanelRowInputs shell = inputs(PanelKind::shell);
        shell.checkout = Checkout::main("main");
        row.setInputs(shell);
        QCOMPARE(row.title(), QString("shell"));
        QCOMPARE(row.helpText(), QString("shell — Main checkout: main — shared with every other panel here"));
        // An empty custom title counts as none: the row falls back to "shell" instead of showing a
        // blank.
        shell.panel.customTitle = "";
        row.setInputs(shell);
        QCOMPARE(row.title(), QString("shell"));
        shell.panel.customTitle = "builds";
        row.setInputs(shell);
        QCOMPARE(row.title(), QString("builds"));
        PanelRowInputs agent = inputs(PanelKind::agent);
        // An empty agentTitle is passed over too, but an agent then shows the stored title, which
        // a shell ignores.
        agent.panel.agentTitle = "";
        row.setInputs(agent);
        QCOMPARE(row.title(), QString("stored"));
    }

    void runningDot()
    {
        PanelRow row(nullptr);
        PanelRowInputs shell = inputs(PanelKind::shell);
        shell.isRunning = true;
        shell.isBusy = true;
        row.setInputs(shell);
        QVERIFY(row.findChild<RunningCommandDot*>());
        // The dot follows isBusy, as isRunning is still true here. It must stop being a child
        // before setInputs returns: deleteLater alone would leave it for findChild, since no event
        // loop runs in between.
        shell.isBusy = false;
        row.setInputs(shell);
        QVERIFY(!row.findChild<RunningCommandDot*>());
        shell.isRunning = false;
        row.setInputs(shell);
        QCOMPARE(row.appearance().tone, PanelRowAppearance::Tone::faded);
    }

    // Rename in place: trimmed, never empty or unchanged; Escape renames
    // nothing; leaving the field commits.
    void editing()
    {
        QWidget window;
        auto* row = new PanelRow(nullptr, &window);
        row->resize(260, 26);
        QStringList renames;
        PanelRowInputs in = inputs(PanelKind::shell);
        in.onRename = [&](const QString& title) { renames.append(title); };
        row->setInputs(in);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseDClick(row, Qt::LeftButton, {}, row->geometry().title.center().toPoint());
        QVERIFY(row->isEditingTitle());
        // The field opens with the title on show, not with the stored one.
        QCOMPARE(row->titleField()->text(), QString("shell"));
        row->titleField()->setText("  builds \n");
        QTest::keyClick(row->titleField(), Qt::Key_Return);
        QVERIFY(!row->isEditingTitle());
        QCOMPARE(renames, QStringList{"builds"});

        // onRename just records the text and setInputs is not called again, so the row still shows
        // "shell" after the first rename. That makes "shell" the unchanged case.
        row->beginEditingTitle();
        row->titleField()->setText("shell"); // unchanged
        QTest::keyClick(row->titleField(), Qt::Key_Return);
        row->beginEditingTitle();
        row->titleField()->setText("   ");
        QTest::keyClick(row->titleField(), Qt::Key_Return);
        row->beginEditingTitle();
        row->titleField()->setText("never");
        QTest::keyClick(row->titleField(), Qt::Key_Escape);
        QVERIFY(!row->isEditingTitle());
        QCOMPARE(renames, QStringList{"builds"});

        auto* other = new QLineEdit(&window);
        // A child added to a window already on screen starts hidden, and a hidden widget cannot
        // take the focus.
        other->show();
        row->beginEditingTitle();
        row->titleField()->setText("tests");
        other->setFocus();
        QTRY_VERIFY(!row->isEditingTitle());
        QCOMPARE(renames, (QStringList{"builds", "tests"}));
    }

    // A click on the row selects; on the close button it closes; a star
    // without an address does nothing; the context menu renames.
    void clicks()
    {
        QWidget window;
        auto* row = new PanelRow(nullptr, &window);
        row->resize(260, 26);
        QStringList calls;
        PanelRowInputs in = inputs(PanelKind::browser);
        in.isSelected = true; // close button shown without hovering
        in.action = [&] { calls.append("action"); };
        in.onClose = [&] { calls.append("close"); };
        in.browserMarks = BrowserRowMarks{false, false, [&] { calls.append("star"); }};
        row->setInputs(in);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->geometry().title.center().toPoint());
        QTest::mouseClick(row, Qt::LeftButton, {}, row->geometry().close.center().toPoint());
        row->setHovering(true);
        QVERIFY(row->showsBrowserControls());
        QTest::mouseClick(row, Qt::LeftButton, {}, row->geometry().star.center().toPoint());
        // Three clicks, two calls: the click on the disabled star must not fall through to the
        // row's own action either.
        QCOMPARE(calls, (QStringList{"action", "close"}));

        QMenu menu;
        row->fillMenu(menu);
        const QList<QAction*> actions = menu.actions();
        // Found by text rather than by position, since a browser's menu starts with the favorites
        // entry.
        const auto rename = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == "Rename…"; });
        QVERIFY(rename != actions.end());
        (*rename)->trigger();
        QVERIFY(row->isEditingTitle());
    }
};

// Creates the QApplication the widgets need. The moc file is included below because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(PanelRowsTest)
#include "tst_PanelRows.moc"
