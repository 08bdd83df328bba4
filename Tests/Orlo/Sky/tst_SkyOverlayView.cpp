// The sky view drawn offscreen in its states, light and dark (pictures into
// $ORLO_WINDOW_SNAPSHOTS when set), and what its rows, headers, backdrop,
// menu and column drops report.

#include "Orlo/Sky/SkyColumnView.h"
#include "Orlo/Sky/SkyOverlayView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using namespace orlo;

namespace {

SkySessionRow row(const QString& panelId, const QString& projectId, const QString& label, int forks = 0,
                  bool attention = false, const QString& symbol = QStringLiteral("sparkle"))
{
    return {panelId, projectId, label, forks, symbol, attention};
}

SkySpaceBlock block(const QString& id, const QString& name, QList<SkyProjectCard> cards,
                    std::optional<QString> accent = std::nullopt, std::optional<QString> identity = std::nullopt,
                    bool active = false)
{
    return {id, name, QStringLiteral("folder"), std::move(accent), std::move(identity), active, std::move(cards)};
}

// Three spaces: the active one with an accent, live rows (one waiting, one
// with forks); one on another account whose projects rest; one without
// projects.
QList<SkySpaceBlock> sample()
{
    return {
        block(QStringLiteral("home"), QStringLiteral("Home"),
              {{QStringLiteral("api"), QStringLiteral("api"),
                {row(QStringLiteral("p1"), QStringLiteral("api"), QStringLiteral("Fix the login flow"), 0, true),
                 row(QStringLiteral("p2"), QStringLiteral("api"), QStringLiteral("feature/search"), 3, false,
                     QStringLiteral("rhombus"))}},
               {QStringLiteral("web"), QStringLiteral("web"),
                {row(QStringLiteral("p3"), QStringLiteral("web"), QStringLiteral("Codex session"), 0, false,
                     QStringLiteral("rhombus"))}}},
              QStringLiteral("teal"), std::nullopt, true),
        block(QStringLiteral("work"), QStringLiteral("Work"), {{QStringLiteral("infra"), QStringLiteral("infra"), {}}},
              QStringLiteral("orange"), QStringLiteral("work@example.com")),
        block(QStringLiteral("empty"), QStringLiteral("Side projects"), {}),
    };
}

// The pixels of the area that stand apart from the background colour.
int inkPixels(const QImage& image, const QRect& area, QRgb background)
{
    const QColor ground(background);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor here(image.pixel(x, y));
            const int distance = std::abs(here.red() - ground.red()) + std::abs(here.green() - ground.green())
                + std::abs(here.blue() - ground.blue());
            count += distance > 60;
        }
    }
    return count;
}

QPalette dark()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Base, QColor(24, 24, 26));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    return palette;
}

void snapshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Calls {
    QStringList list;
    SkyOverlayView::Actions actions()
    {
        SkyOverlayView::Actions a;
        a.onHover = [this](const QString& id) { list << QStringLiteral("hover ") + id; };
        a.onCommit = [this](const QString& id) { list << QStringLiteral("commit ") + id; };
        a.onCancel = [this] { list << QStringLiteral("cancel"); };
        a.onSwitchToSpace = [this](const QString& id) { list << QStringLiteral("switch ") + id; };
        a.onOpenSpaceSettings = [this](const QString& id) { list << QStringLiteral("settings ") + id; };
        a.onSetSpaceAccount = [this](const QString& id, const QString& identity) {
            list << QStringLiteral("account ") + id + QLatin1Char(' ') + identity;
        };
        a.onDeleteSpace = [this](const QString& id) { list << QStringLiteral("delete ") + id; };
        a.onReorderSpaces = [this](const SpaceReorder::Move& move) {
            list << QStringLiteral("move %1 %2").arg(move.from).arg(move.to);
        };
        return a;
    }
};

void dragOver(QWidget* column, const QString& text, qreal x, bool drop)
{
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(QPoint(int(x), 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(column, &enter);
    QDragMoveEvent move(QPoint(int(x), 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(column, &move);
    if (drop) {
        QDropEvent dropped(QPointF(x, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &dropped);
    }
}

} // namespace

class SkyOverlayViewTest : public QObject {
    Q_OBJECT

private slots:
    void states_data()
    {
        QTest::addColumn<bool>("darkTheme");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Every state to look at: no spaces, then the sample with a highlight,
    // a fork label, an active accent, quiet spaces and an insertion bar.
    void states()
    {
        QFETCH(bool, darkTheme);
        const QString theme = darkTheme ? QStringLiteral("dark") : QStringLiteral("light");
        Calls calls;
        SkyOverlayView view(calls.actions());
        if (darkTheme)
            view.setPalette(dark());
        view.resize(1100, 640);
        view.setContent({}, std::nullopt, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The text is drawn over the frost: its middle holds the text's
        // colour, unlike the frost beside it.
        const QImage empty = view.grab().toImage();
        const QRect middle(view.width() / 2 - 60, view.height() / 2 - 10, 120, 20);
        QVERIFY2(inkPixels(empty, middle, empty.pixel(middle.left() - 100, middle.center().y())) > 20,
                 "\"No Spaces yet\" is not on screen");
        snapshot(&view, QStringLiteral("sky-no-spaces-") + theme);

        view.setContent(sample(), QStringLiteral("p2"), {{QStringLiteral("home"), QStringLiteral("Home (current login)")}});
        QCOMPARE(view.columns().size(), 3);
        QVERIFY(view.emptyText().isEmpty());
        QCOMPARE(view.column(QStringLiteral("home"))->noteText(), QString());
        QCOMPARE(view.column(QStringLiteral("work"))->noteText(), QStringLiteral("Nothing running"));
        QCOMPARE(view.column(QStringLiteral("empty"))->noteText(), QStringLiteral("No projects yet"));
        snapshot(&view, QStringLiteral("sky-highlight-") + theme);

        // A highlighted panel that stopped highlights no row.
        view.setContent(sample(), QStringLiteral("gone"), {});
        const QImage none = view.grab().toImage();
        view.setContent(sample(), QStringLiteral("p1"), {});
        SkyColumnView* home = view.column(QStringLiteral("home"));
        const QRect p1 = home->rowRect(QStringLiteral("p1"))->translated(home->pos());
        const QImage lit = view.grab().toImage();
        QVERIFY(none.copy(p1) != lit.copy(p1));

        view.setDropTarget(SpaceDropIndicator{QStringLiteral("work"), true});
        snapshot(&view, QStringLiteral("sky-insertion-bar-") + theme);
        view.setDropTarget(std::nullopt);
    }

    // Hovering reports each row once as the pointer enters it; a click on a
    // row commits to it, on a header switches, between columns or on the
    // column's empty parts cancels.
    void pointer()
    {
        Calls calls;
        SkyOverlayView view(calls.actions());
        view.resize(1100, 640);
        view.setContent(sample(), std::nullopt, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SkyColumnView* home = view.column(QStringLiteral("home"));
        const QPoint p2 = home->rowRect(QStringLiteral("p2"))->center();
        QTest::mouseMove(home, p2);
        QTest::mouseMove(home, p2 + QPoint(3, 0));
        QTest::mouseMove(home, home->rowRect(QStringLiteral("p3"))->center());
        QCOMPARE(calls.list, (QStringList{"hover p2", "hover p3"}));
        calls.list.clear();
        QTest::mouseClick(home, Qt::LeftButton, {}, p2);
        QTest::mouseClick(home, Qt::LeftButton, {}, home->headerRect().center() - QPoint(40, 0));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(home, Qt::LeftButton, {}, QPoint(home->width() / 2, home->headerRect().bottom() + 5));
        QCOMPARE(calls.list, (QStringList{"commit p2", "switch home", "cancel", "cancel"}));
    }

    // Five spaces are wider than a 1280-pixel window: the row scrolls to the
    // column of a highlighted row, whichever end it lies at, and a row that
    // fits stays centred.
    void rowScrollsToTheHighlight()
    {
        Calls calls;
        SkyOverlayView view(calls.actions());
        view.resize(1280, 700);
        QList<SkySpaceBlock> five;
        for (int i = 1; i <= 5; ++i) {
            const QString n = QString::number(i);
            five.append(block("s" + n, "Space " + n, {{"c" + n, "project " + n, {row("p" + n, "c" + n, "agent " + n)}}}));
        }
        view.setContent(five, std::nullopt, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto whole = [&](const QString& spaceId) {
            const QRect place = view.column(spaceId)->geometry();
            return place.left() >= 0 && place.right() < view.width();
        };
        QVERIFY(!whole("s5"));
        view.setContent(five, QStringLiteral("p5"), {});
        QVERIFY(whole("s5"));
        view.setContent(five, QStringLiteral("p1"), {});
        QVERIFY(whole("s1"));
        view.setContent(five.mid(0, 3), QStringLiteral("p3"), {});
        QCOMPARE(view.column("s1")->x(), view.width() - view.column("s3")->geometry().right() - 1);
    }

    // The space menu: switch, settings, the accounts when there are any,
    // delete; each reports its space.
    void menu()
    {
        Calls calls;
        SkyOverlayView view(calls.actions());
        const SkySpaceBlock work = sample().at(1);
        view.setContent(sample(), std::nullopt, {});
        std::unique_ptr<QMenu> bare(view.makeSpaceMenu(work, nullptr));
        QStringList texts;
        for (QAction* action : bare->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"Switch to Work", "-", "Space Settings\u2026", "-", "Delete Space"}));

        view.setContent(sample(), std::nullopt,
                        {{QStringLiteral("home"), QStringLiteral("Home (current login)")},
                         {QStringLiteral("id-work"), QStringLiteral("Work")}});
        std::unique_ptr<QMenu> full(view.makeSpaceMenu(work, nullptr));
        QMenu* accounts = full->actions().at(3)->menu();
        QVERIFY(accounts);
        QCOMPARE(full->actions().at(3)->text(), QStringLiteral("Account"));
        QCOMPARE(accounts->actions().size(), 2);
        accounts->actions().at(1)->trigger();
        full->actions().at(0)->trigger();
        full->actions().at(2)->trigger();
        full->actions().constLast()->trigger();
        QCOMPARE(calls.list, (QStringList{"account work id-work", "switch work", "settings work", "delete work"}));
    }

    // Drops: the bar follows the half dragged over and leaves with the drag;
    // a drop on another column moves the space; on itself, or of text that
    // is no space, nothing moves and the bar goes.
    void drops()
    {
        Calls calls;
        SkyOverlayView view(calls.actions());
        view.resize(1100, 640);
        view.setContent(sample(), std::nullopt, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SkyColumnView* work = view.column(QStringLiteral("work"));
        SkyColumnView* empty = view.column(QStringLiteral("empty"));

        dragOver(work, QStringLiteral("home"), 200, false);
        QCOMPARE(view.dropTarget(), std::optional(SpaceDropIndicator{QStringLiteral("work"), false}));
        dragOver(work, QStringLiteral("home"), 20, false);
        QCOMPARE(view.dropTarget(), std::optional(SpaceDropIndicator{QStringLiteral("work"), true}));
        // Another column left leaves this one's bar.
        view.dropExited(QStringLiteral("empty"));
        QVERIFY(view.dropTarget());
        QDragLeaveEvent leave;
        QApplication::sendEvent(work, &leave);
        QVERIFY(!view.dropTarget());

        dragOver(empty, QStringLiteral("home"), 200, true);
        QVERIFY(!view.dropTarget());
        QTRY_COMPARE(calls.list, QStringList{"move 0 3"});
        calls.list.clear();
        dragOver(work, QStringLiteral("work"), 20, true);
        dragOver(work, QStringLiteral("https://example.com/not-a-space"), 20, true);
        QTest::qWait(20);
        QVERIFY(calls.list.isEmpty());
        QVERIFY(!view.dropTarget());
    }
};

QTEST_MAIN(SkyOverlayViewTest)
#include "tst_SkyOverlayView.moc"
