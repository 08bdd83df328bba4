/*
 * Exercises the pane grid and the page carousel around it with live terminals whose shells count
 * without end. PanelViewState holds the layout: tests change it directly or through drops, clicks
 * and drags, and the views redraw from it. PaneServices connects the views to the shared
 * ShellPanels, which hand out terminal widgets and tell whether a shell still runs. Because the
 * same three shells serve the whole class, a test must leave their terminals alive, and a lost or
 * restarted one shows as a changed widget, a lower count or fewer kept lines. Memory figures come
 * from a probe with fixed answers.
 */
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/Panes/CarouselMemoryMeter.h"
#include "Orlo/UI/Panes/EmptyPaneView.h"
#include "Orlo/UI/Panes/PaneGridView.h"
#include "Orlo/UI/Panes/PanelCarousel.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace orlo;

// Lets a table column hold either a number or no value, which the memory meter must tell apart.
Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {

// Milliseconds. Generous because it is an upper limit: the waits end as soon as their condition
// holds.
constexpr int patience = 20000;

// Shell panels each running a counter that first prints its own process id.
struct ShellPanels {
    // Lookups go through at(), which throws for an id that was not started, so a mistyped id
    // cannot quietly create an empty entry.
    std::map<QString, std::unique_ptr<TerminalPanelController>> controllers;
    // Counts how often a view asked for a terminal, so a test can show that widgets are kept and
    // not fetched again.
    int widgetRequests = 0;

    void start(const QString& id)
    {
        auto controller = std::make_unique<TerminalPanelController>(id, id);
        PanelLaunchSpec spec;
        spec.executable = QStringLiteral("/bin/sh");
        spec.args = {QStringLiteral("-c"),
                     QStringLiteral("echo pid $$; i=0; while :; do i=$((i+1)); echo tick $i; sleep 0.02; done")};
        // A small fixed environment keeps the shell independent of the one the tests run in.
        spec.environment = {QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("LANG=C.UTF-8"),
                            QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};
        spec.currentDirectory = QDir::tempPath();
        controller->start(spec);
        // Starting an id a second time would destroy the earlier controller.
        controllers[id] = std::move(controller);
    }
    OrloTerminalView* view(const QString& id) const { return controllers.at(id)->terminalView(); }
    // The newest count on screen: a restarted counter would start again at 1.
    int lastTick(const QString& id) const
    {
        // Searches from the end for the newest count. In "tick 41\ntick 42\n" the last match is at
        // 8 and its newline at 15, so two characters from 13 are taken: 42. With no count on
        // screen the result is 0.
        const QString text = controllers.at(id)->screenText();
        const auto at = text.lastIndexOf(QStringLiteral("tick "));
        return at < 0 ? 0 : text.mid(at + 5, text.indexOf(QLatin1Char('\n'), at) - at - 5).trimmed().toInt();
    }
    // Lines kept: scroll-back and screen (a taller screen takes lines back
    // from the scroll-back).
    int scrolled(const QString& id) const
    {
        // The sum stays level when the height changes: 100 lines kept with 20 rows make 120, and
        // five rows more turn that into 95 and 25. A drop therefore means lost lines.
        return view(id)->emulator().scrollback().count() + view(id)->emulator().rows();
    }
};

Project project(const QStringList& ids, const QString& active)
{
    // The id is the same at each call, so projects built from different panel lists share one
    // entry in a PanelViewState.
    Project p;
    p.id = QStringLiteral("project");
    p.name = QStringLiteral("app");
    p.path = QDir::tempPath();
    for (const QString& id : ids)
        p.panels.append(Panel{.id = id, .kind = PanelKind::shell, .title = id});
    // Not checked against ids; the caller picks the panel that is shown first.
    p.activePanelId = active;
    return p;
}

// A drag of text onto a point of a widget, as the window system delivers it.
bool dropText(QWidget* target, QPointF at, const QString& text)
{
    // Lives on the stack and must outlive the three events, which point to it. They go out in the
    // order enter, move, drop, so the target has seen the drag before it is asked to take it.
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Tells whether the drop was taken, not whether the layout has changed; the grid acts on it
    // later.
    return drop.isAccepted();
}

// A mouse event at a point of the screen; the target may move under it.
void mouse(QWidget* target, QEvent::Type type, QPoint global)
{
    // On release the left button is the cause of the event but no longer held, so it is left out
    // of the held buttons.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The local point is worked out anew at each call. A divider follows the pointer, so its local
    // coordinates shift while the global point stays true.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Calls back with the region of each paint event a widget gets.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void(const QRegion&)> painted) : m_painted(std::move(painted))
    {
        // Qt drops the filter by itself when this object is destroyed, so a watch may go before
        // the widget it watches.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted(static_cast<QPaintEvent*>(event)->region());
        // Passes the event on; returning true would stop the widget from painting and change what
        // is being measured.
        return false;
    }

private:
    std::function<void(const QRegion&)> m_painted;
};

constexpr quint64 mib = 1ull << 20;

// A probe with one fixed answer: pid 10 is panel a, 20 is b, 30 is c.
class FixedProbe : public ResourceProbe {
public:
    QList<ProcessSample> snapshot() const override
    {
        // The sizes 100, 200 and 400 add up differently for every choice of panels, so a total
        // shows which ones were counted: 500 can only be a and c.
        return {{10, 1, 10, 100 * mib, 0}, {20, 1, 20, 200 * mib, 0}, {30, 1, 30, 400 * mib, 0}};
    }
    quint64 installedBytes() const override { return 1024 * mib; }
};

PanelProcessRecord processOf(const QString& panelId, qint32 pid)
{
    PanelProcessRecord r;
    r.panelId = panelId;
    r.pid = pid;
    // The group equals the pid, as for a shell that leads its own process group.
    r.processGroup = pid;
    return r;
}

PaneServices servicesFor(ShellPanels& panels)
{
    PaneServices services;
    // The lambdas hold a reference, so the ShellPanels must outlive the views that use these
    // services. It also lets the counter be read after the views have done their asking.
    services.panelWidget = [&panels](const Panel& panel) -> QWidget* {
        ++panels.widgetRequests;
        return panels.view(panel.id);
    };
    services.isRunning = [&panels](const QString& id) {
        // Checks for the id first, because at() throws for an unknown one. A panel counts as
        // running while its controller has no exit code.
        return panels.controllers.count(id) && !panels.controllers.at(id)->exitCode();
    };
    return services;
}

} // namespace

class PaneViewsTest : public QObject {
    Q_OBJECT

    ShellPanels m_panels;

private slots:
    void initTestCase()
    {
        // The three shells start before the first wait, so they get going side by side and not one
        // after another.
        for (const QString& id : QStringList{"a", "b", "c"})
            m_panels.start(id);
        for (const QString& id : QStringList{"a", "b", "c"})
            QTRY_VERIFY_WITH_TIMEOUT(m_panels.scrolled(id) > 0, patience);
    }

    // Three counters: drag one onto the right edge of another, move the
    // divider, close a pane, open a document beside a panel and step the
    // strip. Every terminal keeps its process, scroll-back and widget.
    void countersKeepRunningThroughEveryLayoutChange()
    {
        // Declared before the carousel, which keeps a pointer to it, so the state is destroyed
        // after the carousel.
        PanelViewState state;
        PanelCarousel carousel(&state, servicesFor(m_panels), PageFactory{});
        carousel.resize(900, 600);
        carousel.show();
        const Project p = project({"a", "b", "c"}, "a");
        carousel.setProject(p);
        PaneGridView* view = carousel.gridView();
        QCOMPARE(view->grid().panes.size(), 1);
        QVERIFY(m_panels.view("a")->isVisible());
        QVERIFY(!m_panels.view("b")->isVisible());

        QHash<QString, int> ticks;
        QHash<QString, int> scrolled;
        // Compares the three panels with the previous call and then stores the new values, so each
        // call covers the steps since the last one. The first call finds zeros and sets the
        // baseline. An empty string means no change; otherwise the text names the first panel that
        // failed, which QCOMPARE then prints.
        const auto unchanged = [&] {
            for (const QString& id : QStringList{"a", "b", "c"}) {
                if (view->panelWidget(id) != m_panels.view(id))
                    return QStringLiteral("widget of %1 replaced").arg(id);
                if (m_panels.scrolled(id) < scrolled.value(id))
                    return QStringLiteral("scroll-back of %1 lost").arg(id);
                scrolled[id] = m_panels.scrolled(id);
                if (m_panels.controllers.at(id)->exitCode() || m_panels.lastTick(id) < ticks.value(id))
                    return QStringLiteral("process of %1 ended or restarted").arg(id);
                ticks[id] = m_panels.lastTick(id);
            }
            return QString();
        };
        QCOMPARE(unchanged(), QString());

        // Drop "b" on the right edge of the one pane.
        const QRect whole = view->rect();
        // The drop goes to the terminal, the widget under the pointer, so the point is chosen in
        // the grid's coordinates and mapped into it. Twenty points from the right edge at half
        // height means the right side.
        QVERIFY(dropText(m_panels.view("a"), m_panels.view("a")->mapFrom(view, QPoint(whole.width() - 20, whole.height() / 2)),
                         QStringLiteral("orlo-panel:b")));
        // The marked slot is cleared at once, before the layout changes.
        QCOMPARE(view->dropSlot(), std::nullopt);
        QCOMPARE(view->grid().panes.size(), 1); // the drop acts on the next turn
        QTRY_COMPARE(view->grid().panes.size(), 2);
        QCOMPARE(view->grid().paneShowing("b")->x, 1);
        QVERIFY(m_panels.view("b")->isVisible());
        QCOMPARE(unchanged(), QString());

        // Drag the divider 120 points right.
        PaneDivider* divider = view->verticalDivider();
        QVERIFY(divider->isVisible());
        // Read before the drag, to show that the wider pane really gives the terminal more
        // columns.
        const int columnsBefore = m_panels.view("a")->emulator().columns();
        const QPoint grip = divider->mapToGlobal(divider->rect().center());
        mouse(divider, QEvent::MouseButtonPress, grip);
        // Thirty small steps, as a hand would make: a divider that added up its offsets wrongly
        // while moving under the pointer would end in the wrong place.
        for (int dx = 4; dx <= 120; dx += 4)
            mouse(divider, QEvent::MouseMove, grip + QPoint(dx, 0));
        mouse(divider, QEvent::MouseButtonRelease, grip + QPoint(120, 0));
        // The share moves by the distance over the width: in a grid 900 wide, 120 points turn 0.5
        // into about 0.633.
        QVERIFY(qAbs(view->grid().xRatio - (0.5 + 120.0 / view->width())) < 0.002);
        // The terminal may take its new size after the drag, so the columns are waited for.
        QTRY_VERIFY(m_panels.view("a")->emulator().columns() > columnsBefore);
        // Two cards with a left and a right side each make four times the margin and a border of
        // one point. Together with both terminals they fill the width, give or take one for
        // rounding.
        QVERIFY(qAbs(m_panels.view("a")->width() + m_panels.view("b")->width() + 4 * (PaneGridView::cardMargin + 1)
                     - view->width()) <= 1);

        if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty()) {
            // Points near the right edge so that the notch is in the picture.
            view->pointerMoved(view->mapToGlobal(QPoint(view->width() - 8, view->height() / 2)));
            carousel.grab().save(shots + "/panes.png");
        }

        // Close b's pane: a is shown alone again.
        state.closePane(view->grid().paneShowing("b")->id, p.id);
        // Unlike a drop, a change made through the state is visible in the grid without waiting.
        QCOMPARE(view->grid().panes.size(), 1);
        QVERIFY(!m_panels.view("b")->isVisible());
        QCOMPARE(unchanged(), QString());

        // A document beside a, then step through the pages.
        state.openDocument(QUrl::fromLocalFile("/tmp/notes.md"), QString("a"), p.id, QString("a"));
        QCOMPARE(view->grid().panes.size(), 2);
        QVERIFY(view->paneWidget(*view->grid().focusedPaneId));
        // With no transcript or review open the strip holds the grid and the project config, so
        // one step reaches the config and the next wraps round to the grid.
        carousel.step(1);
        QCOMPARE(carousel.currentPage(), CarouselPage::config);
        QVERIFY(carousel.pageWidget() && carousel.pageWidget()->isVisible());
        QVERIFY(!view->isVisible());
        // The terminals are hidden behind the page here, but their shells must go on counting.
        QCOMPARE(unchanged(), QString());
        carousel.step(1);
        QCOMPARE(carousel.currentPage(), CarouselPage::grid);
        QVERIFY(m_panels.view("a")->isVisible());
        QCOMPARE(unchanged(), QString());
        // One request for each of the three panels, despite the split, the close, the document and
        // the page change: the grid keeps the widgets it was given.
        QCOMPARE(m_panels.widgetRequests, 3);
    }

    void foreignDropsDoNothing_data()
    {
        QTest::addColumn<QString>("text");
        // Text without the panel prefix, a prefix with nothing after it and a panel that already
        // has a pane must each leave the grid as it was.
        QTest::newRow("other text") << "rm -rf /";
        QTest::newRow("empty panel id") << "orlo-panel:";
        QTest::newRow("panel already shown") << "orlo-panel:a";
    }
    void foreignDropsDoNothing()
    {
        QFETCH(QString, text);
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        view.setProject(project({"a", "b"}, "a"));
        const PaneGrid before = view.grid();
        // Ten points from the right edge, where a valid panel would split the pane.
        dropText(&view, QPointF(590, 200), text);
        // Drops act on a later turn of the event loop. Without this wait the comparison would pass
        // before a wrong change could happen.
        QTest::qWait(20);
        QCOMPARE(view.grid(), before);
        QCOMPARE(view.dropSlot(), std::nullopt);
    }

    void dropSlotFollowsThePointer()
    {
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        view.setProject(project({"a", "b"}, "a"));
        QMimeData mime;
        mime.setText(QStringLiteral("orlo-panel:b"));
        // In a view of 600 by 400 this point is 100 from the bottom and 300 from either side, so
        // the nearest edge is the lower one.
        QDragEnterEvent enter(QPoint(300, 300), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        QCOMPARE(view.dropSlot(), std::optional(PaneDropSlot{"root", PaneEdge::down}));
        QDragMoveEvent move(QPoint(300, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QCOMPARE(view.dropSlot(), std::optional(PaneDropSlot{"root", PaneEdge::up}));
        // When the drag leaves, the marked slot must go too, or the mark would stay on screen
        // without a drag.
        QDragLeaveEvent leave;
        QApplication::sendEvent(&view, &leave);
        QCOMPARE(view.dropSlot(), std::nullopt);
    }

    // The notch adds an empty pane; the empty pane fills from its rows and
    // says why a panel failed to start.
    void notchAddsAnEmptyPaneThatFills()
    {
        PanelViewState state;
        PaneServices services = servicesFor(m_panels);
        QString failure = QStringLiteral("This project's folder is missing: /gone");
        // Captures failure by reference: the same service reports the error while the text is set
        // and opens panel c once the test clears it.
        services.openShellPanel = [&](const QString&) -> PanelOpenResult {
            if (!failure.isEmpty())
                return failure;
            return std::optional(Panel{.id = "c", .kind = PanelKind::shell});
        };
        PaneGridView view(&state, services, PageFactory{});
        view.resize(600, 400);
        view.show();
        Project p = project({"a", "b", "c"}, "a");
        view.setProject(p);

        view.pointerMoved(view.mapToGlobal(QPoint(300, 8)));
        QVERIFY(view.notch()->isVisible());
        QCOMPARE(view.notch()->toolTip(), QString("Add a pane above"));
        // Away from the edges the notch hides, so the pointer goes back to the top before the
        // click.
        view.pointerMoved(view.mapToGlobal(QPoint(300, 200)));
        QVERIFY(!view.notch()->isVisible());
        view.pointerMoved(view.mapToGlobal(QPoint(300, 8)));
        QTest::mouseClick(view.notch(), Qt::LeftButton);
        const PaneGrid grid = view.grid();
        QCOMPARE(grid.panes.size(), 2);
        // The new pane takes the focus, which is how it is found without knowing its id.
        const Pane added = *grid.pane(*grid.focusedPaneId);
        QVERIFY(added.content.isEmpty());
        // Row 0: the pane was added above, and the old one moved down.
        QCOMPARE(added.y, 0);
        auto* empty = qobject_cast<EmptyPaneView*>(view.paneWidget(added.id));
        QVERIFY(empty);
        if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty())
            view.grab().save(shots + "/empty-pane.png");
        // b and c can be brought in; a already has a pane.
        QCOMPARE(empty->bringable().size(), 2);

        empty->tray()->setPage(NewPanelTrayPage::panels());
        QVERIFY(empty->tray()->pressDigit(1)); // the shell
        QCOMPARE(empty->failureText(), failure);
        // A failed start leaves the pane empty, so the user can try again in the same place.
        QVERIFY(view.grid().pane(added.id)->content.isEmpty());
        failure.clear();
        // The page is chosen again so that digit 1 means the shell whatever the tray shows after
        // the failure.
        empty->tray()->setPage(NewPanelTrayPage::panels());
        QVERIFY(empty->tray()->pressDigit(1)); // the shell
        QCOMPARE(view.grid().pane(added.id)->content, PaneContent::panel("c"));
        QVERIFY(m_panels.view("c")->isVisible());
    }

    // While a's close is under way, the fallback pane shows b, and a notch
    // splits b's pane, not a's.
    void notchSplitsTheFallbackPanelWhileOneIsHidden()
    {
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        view.setProject(project({"a", "b"}, "a"));
        view.setHiding({"a"});
        // The pane keeps its id and shows b in place of a, though a is still in the project and
        // still its active panel.
        QCOMPARE(view.grid().pane("root")->content, PaneContent::panel("b"));
        view.pointerMoved(view.mapToGlobal(QPoint(595, 200)));
        QTest::mouseClick(view.notch(), Qt::LeftButton);
        // The new pane is empty, so b is the one panel in the grid. Splitting from the stored
        // layout would bring a back.
        QCOMPARE(view.grid().panelIds(), QSet<QString>{"b"});
        QVERIFY(!m_panels.view("a")->isVisible());
    }

    void pagesMoveIntoAnEmptyPane()
    {
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        const Project p = project({"a"}, "a");
        view.setProject(p);
        state.openTranscript(HistoryRow{"s1", "Fix the login", {}, {}, {}, HistoryRowStatus::completed}, p.id);
        state.openConfig(p.id);
        state.openReview(ReviewTarget{"/r", "feature", {}}, p.id);
        state.openDocument(QUrl::fromLocalFile("/tmp/x.md"), std::nullopt, p.id, std::nullopt);
        // Puts an empty pane with the id E below the root pane, without going through the notch,
        // so the test can address it by name.
        PaneAddOverlay::insert(state, p, {}, "root", PaneContent::empty(), PaneEdge::down, "E");
        auto* empty = qobject_cast<EmptyPaneView*>(view.paneWidget("E"));
        QVERIFY(empty);
        QStringList labels;
        for (const auto& page : empty->openPages())
            labels << page.first;
        // The three pages are offered with their titles; the document opened above is not among
        // them.
        QCOMPARE(labels, (QStringList{"Transcript — Fix the login", "Project config", "Review — feature"}));
        empty->fill(empty->openPages().first().second);
        // Filling moves the page and does not copy it: the state no longer has a transcript for
        // the project, so the carousel cannot show it a second time.
        QVERIFY(!state.transcript(p.id));
        auto* page = qobject_cast<PlaceholderPage*>(view.paneWidget("E"));
        QVERIFY(page);
        QCOMPARE(page->title(), QString("Transcript — Fix the login"));
        QTest::mouseClick(page->findChild<QPushButton*>("closePage"), Qt::LeftButton);
        // Closing a page that lives in a pane removes the pane as well.
        QCOMPARE(view.grid().panes.size(), 1);
    }

    // With a review focused and then the transcript, the transcript is what
    // the strip marks current and what is drawn.
    void carouselDrawsExactlyTheCurrentPage()
    {
        PanelViewState state;
        PanelCarousel carousel(&state, servicesFor(m_panels), PageFactory{});
        carousel.resize(700, 500);
        carousel.show();
        const Project p = project({"a"}, "a");
        carousel.setProject(p);
        state.openTranscript(HistoryRow{"s1", "Old work", {}, {}, {}, HistoryRowStatus::completed}, p.id);
        state.openReview(ReviewTarget{"/r", "feature", {}}, p.id);
        // The review was opened last, so without this call the transcript would not be the page
        // asked for most recently.
        carousel.showPage(CarouselPage::transcript);
        QCOMPARE(carousel.currentPage(), CarouselPage::transcript);
        auto* page = qobject_cast<PlaceholderPage*>(carousel.pageWidget());
        QVERIFY(page);
        QCOMPARE(page->title(), QString("Transcript — Old work"));
        // The config has a dot although this test did not open it.
        QCOMPARE(carousel.dotTips(), (QStringList{"Panels", "Transcript", "Project config", "Review"}));
        QVERIFY(carousel.dot(CarouselPage::transcript)->property("active").toBool());
        QVERIFY(!carousel.dot(CarouselPage::grid)->property("active").toBool());
        state.closeTranscript(p.id);
        // Fetched again, because closing the transcript changes what is drawn; the old pointer may
        // no longer be valid. The review is still open and takes over.
        page = qobject_cast<PlaceholderPage*>(carousel.pageWidget());
        QCOMPARE(page->title(), QString("Review — feature"));
        // Choosing another panel brings the panels back.
        Project other = p;
        other.activePanelId = "b";
        carousel.setProject(other);
        QCOMPARE(carousel.currentPage(), CarouselPage::grid);
        QVERIFY(!carousel.pageWidget());
    }

    // The meter's panel share counts the panels of the grid drawn now, the
    // first entry of each; a grid without entries has no share, not zero.
    void memoryMeterCountsTheDrawnGrid_data()
    {
        QTest::addColumn<QList<PanelUsage>>("usage");
        QTest::addColumn<QSet<QString>>("grid");
        QTest::addColumn<std::optional<quint64>>("expected");
        // Panel a appears twice and z uses nothing. For a and b the sum is 100 + 200 = 300; adding
        // the second entry of a would give 1299.
        const QList<PanelUsage> all{{"a", 100, 0}, {"b", 200, 0}, {"a", 999, 0}, {"z", 0, 0}};
        QTest::newRow("grid of two") << all << QSet<QString>{"a", "b"} << std::optional<quint64>(300);
        QTest::newRow("first entry counts") << all << QSet<QString>{"a"} << std::optional<quint64>(100);
        QTest::newRow("no entries") << all << QSet<QString>{"c"} << std::optional<quint64>();
        // z has an entry of zero and c has none. One entry is enough for a share, so the result is
        // 0 and not missing.
        QTest::newRow("entries of zero") << all << QSet<QString>{"z", "c"} << std::optional<quint64>(0);
    }
    void memoryMeterCountsTheDrawnGrid()
    {
        QFETCH(QList<PanelUsage>, usage);
        QFETCH(QSet<QString>, grid);
        QFETCH(std::optional<quint64>, expected);
        PanelViewState state;
        const QStringList ids(grid.begin(), grid.end());
        // One id needs no split, since the state gives a single pane for the active panel. The set
        // must hold one or two ids: first() needs one, and a third would be left out. Their order
        // is not fixed, which does not matter to a sum.
        if (ids.size() > 1)
            state.createGrid(ids.first(), ids.last(), "p");
        const PaneGrid drawn = state.grid("p", ids.first());
        // Confirms the grid first, so that a wrong total cannot come from a wrong layout.
        QCOMPARE(drawn.panelIds(), grid);
        QCOMPARE(CarouselMemoryMeter::visiblePanelFootprint(ResourceSnapshot{1024, 512, 0, usage}, drawn), expected);
        // Without a sample there is no share at all.
        QCOMPARE(CarouselMemoryMeter::visiblePanelFootprint(std::nullopt, drawn), std::optional<quint64>());
    }

    // The strip's meter appears with the first sample, shares the grid's
    // panels, opens its sweep on pointing and a click pins it until a click
    // elsewhere.
    void memoryMeterAndItsSweep()
    {
        // Outlives the carousel, which gets a plain pointer to it through the services.
        ResourceUsageCache usage(std::make_shared<FixedProbe>());
        PaneServices services = servicesFor(m_panels);
        services.resourceUsage = &usage;
        services.workspace = [] { return Workspace{}; };
        PanelViewState state;
        PanelCarousel carousel(&state, services, PageFactory{});
        carousel.resize(700, 500);
        carousel.show();
        const Project p = project({"a", "b", "c"}, "a");
        carousel.setProject(p);
        CarouselMemoryMeter* meter = carousel.memoryMeter();
        QVERIFY(meter);
        QVERIFY(!meter->bar()->isVisible()); // no sample yet

        // Set up before the refresh, so that the signal cannot be missed.
        QSignalSpy landed(&usage, &ResourceUsageCache::changed);
        usage.refresh({processOf("a", 10), processOf("b", 20), processOf("c", 30)});
        QVERIFY(landed.wait(5000));
        QVERIFY(meter->bar()->isVisible());
        // Only a is drawn, so the share is 100 of 1024 MiB. The fractions have a power of two
        // below the line and are exact in a double, so they can be compared without a tolerance.
        QCOMPARE(meter->bar()->appearance().panelFraction, std::optional<double>(100.0 / 1024));
        QToolButton* gridDot = carousel.dot(CarouselPage::grid);
        state.createGrid("a", "c", p.id);
        // The share follows the layout without a new sample: a and c hold 100 + 400 = 500 MiB.
        QCOMPARE(meter->bar()->appearance().panelFraction, std::optional<double>(500.0 / 1024));
        QCOMPARE(carousel.dot(CarouselPage::grid), gridDot); // a layout change keeps the dots

        QSignalSpy changed(&meter->hover(), &ResourceSweepHover::changed);
        QTest::mouseClick(meter->bar(), Qt::LeftButton);
        QVERIFY(meter->presentsSweep());
        QVERIFY(meter->sweep() && meter->sweep()->isVisible());
        // Waits past the closing delay, after which a sweep that is open but not pinned would have
        // gone.
        QTest::qWait(ResourceSweepHover::closeDelayMilliseconds + 100);
        QVERIFY(meter->sweep()->isVisible()); // pinned
        QTest::mouseClick(carousel.gridView(), Qt::LeftButton, {}, QPoint(20, 20));
        // The default state is closed and not pinned, so the click elsewhere has undone both.
        QCOMPARE(meter->hover().state(), ResourceSweepHover::State{});
        QVERIFY(!meter->sweep()->isVisible());
    }

    void nothingInViewOffersTheWayBack()
    {
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        const Project p = project({"a", "b"}, "a");
        view.setProject(p);
        // A grid of two, then a alone, then a taken out of view: the grid of two is still
        // remembered, but nothing is left to draw.
        state.createGrid("a", "b", p.id);
        state.solo("a", p.id);
        state.removeFromView("a", p.id, QString("a"));
        QVERIFY(view.nothingInView()->isVisible());
        QVERIFY(view.nothingInView()->backToGrid()->isVisible());
        QTest::mouseClick(view.nothingInView()->backToGrid(), Qt::LeftButton);
        // Both panes return, including the one for a, so the removal did not alter the remembered
        // grid.
        QCOMPARE(view.grid().panes.size(), 2);
        QVERIFY(!view.nothingInView()->isVisible());
    }

    // A removed panel leaves the grid at once and gives its widget back.
    void removedPanelsLeaveTheGrid()
    {
        PanelViewState state;
        PaneGridView view(&state, servicesFor(m_panels), PageFactory{});
        view.resize(600, 400);
        view.show();
        Project p = project({"a", "b", "c"}, "a");
        view.setProject(p);
        state.createGrid("a", "b", p.id);
        // Adds c to the grid of a and b, so the removal has to shrink a layout that is being
        // shown.
        state.openInSplit("c", p.id, std::nullopt);
        // Takes c out of the project's list while the state still has a pane for it. The next
        // setProject has to reconcile the two.
        p.panels.removeLast();
        view.setProject(p);
        QCOMPARE(view.grid().panelIds(), (QSet<QString>{"a", "b"}));
        QVERIFY(m_panels.view("c")->parent() != &view);
    }

    // A counter printing a line every 20 ms in a card, its terminal placed
    // as a panel's is (below a header, its right edge on the card's): the
    // lines that scroll are moved as pixels under the card's border, so each
    // frame paints the new line and the row the cursor left, where the
    // border made every frame repaint the whole screen.
    void outputScrollsUnderTheCardsBorder()
    {
        PanelViewState state;
        PaneServices services = servicesFor(m_panels);
        // The grid gets this wrapper and not the terminal itself, so the terminal is a grandchild
        // of the card.
        auto panel = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(8, 30, 0, 0);
        services.panelWidget = [&](const Panel&) -> QWidget* {
            // Adding to the layout also moves the terminal over from the parent an earlier test
            // gave it.
            layout->addWidget(m_panels.view("a"));
            m_panels.view("a")->show();
            return panel.get();
        };
        PaneGridView view(&state, services, PageFactory{});
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setProject(project({"a"}, "a"));
        OrloTerminalView* terminal = m_panels.view("a");
        // Declared after the view and the wrapper, so it runs before them, also when a check ends
        // the test early. A widget deletes its children, and the terminal is still needed by
        // m_panels.
        const auto giveBack = qScopeGuard([terminal] {
            terminal->hide();
            terminal->setParent(nullptr);
        });
        QTRY_VERIFY(terminal->isVisible() && terminal->parent());
        // Lets the first full paints pass, since they cover the whole screen and would break the
        // limit below.
        QTest::qWait(200);
        const int rows = terminal->emulator().rows();
        // With fewer rows a full repaint could slip under the limit of four.
        QVERIFY(rows >= 10);
        const int rowHeight = terminal->cellSize().height();
        QList<int> painted;
        PaintWatch watch(terminal->viewport(), [&](const QRegion& region) {
            // Adds the heights of the region's rectangles and rounds up to whole rows: 37 pixels
            // with rows of 18 give (37 + 17) / 18 = 3. Rectangles side by side both count, so the
            // estimate can be too high but not too low.
            int height = 0;
            for (const QRect& rect : region)
                height += rect.height();
            painted.append((height + rowHeight - 1) / rowHeight);
        });
        // At least twenty paints are collected, so the largest one is taken from steady scrolling
        // and not from a single lucky frame.
        QTRY_VERIFY_WITH_TIMEOUT(painted.size() >= 20, patience);
        int most = 0;
        for (const int each : painted)
            most = std::max(most, each);
        QVERIFY2(most <= 4, qPrintable(QStringLiteral("up to %1 of %2 rows painted at once").arg(most).arg(rows)));
    }
};

QTEST_MAIN(PaneViewsTest)
#include "tst_PaneViews.moc"
