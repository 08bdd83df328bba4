/*
 * Checks the memory meter from its numbers to its popover: the texts and bar fractions, the
 * painted pixels, the repaints, the open and pinned state, and the rows. The number tests call
 * static functions, while the widget tests show a meter and read its pixels or count its paint
 * events. Process data come from a fixed probe; ResourceUsageCache turns them into a snapshot, and
 * the popover follows once the cache signals a change. The hover and repaint tests wait in real
 * time, so the order of their calls and waits is part of what they check.
 */
#include "Orlo/UI/Chrome/ResourceMeter.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;

// Both optionals are column types of the appearance table, where an empty one stands for no panel
// figure or no bar at all.
Q_DECLARE_METATYPE(std::optional<quint64>)
Q_DECLARE_METATYPE(std::optional<orlo::ResourceMeterAppearance>)

namespace {

// Binary units in 64 bits: 16 * gib is 2^34 and would overflow a 32-bit integer.
constexpr quint64 mib = 1ull << 20;
constexpr quint64 gib = 1ull << 30;

// A probe with one fixed answer: the panels' processes by pid.
class FixedProbe : public ResourceProbe {
public:
    explicit FixedProbe(QList<ProcessSample> processes) : m_processes(std::move(processes)) {}
    // The list is not changed after construction, so the cache gets the same answer however often
    // it asks.
    QList<ProcessSample> snapshot() const override { return m_processes; }
    quint64 installedBytes() const override { return 16 * gib; }

private:
    QList<ProcessSample> m_processes;
};

// The process group equals the pid, which makes each recorded process the leader of its own group.
PanelProcessRecord record(const QString& panelId, qint32 pid)
{
    PanelProcessRecord r;
    r.panelId = panelId;
    r.pid = pid;
    r.processGroup = pid;
    return r;
}

Panel panel(const QString& id, const QString& title)
{
    Panel p;
    p.id = id;
    p.kind = PanelKind::agent;
    p.title = title;
    return p;
}

// Panels a and b share one project and c sits in another, so the rows must find the right project
// name for each. The title of b holds markup on purpose, for the plain text check in sweepRows.
Workspace workspace()
{
    Project api{"api", "api", "/src/api", {panel("a", "Fix the parser"), panel("b", "<b>Bold</b> title")}};
    Project web{"web", "web", "/src/web", {panel("c", "Landing page")}};
    Space space;
    space.id = "s";
    space.projects = {api, web};
    return Workspace{Workspace::currentSchemaVersion, {space}};
}

// Returns the widget's own painting. With ORLO_RENDER_DIR set it also saves a PNG there to look
// at; a failed save does not fail the test.
QImage render(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
    return image;
}

} // namespace

// The memory meter's numbers, its bar, the sweep's open state and its rows.
class ResourceMeterTest : public QObject {
    Q_OBJECT

private slots:
    void byteTexts();
    void appearance_data();
    void appearance();
    void bar();
    void readingsRepaintOnlyAMovedBar();
    void sweepOpensAndCloses();
    void sweepRows();
};

void ResourceMeterTest::byteTexts()
{
    // The unit changes exactly at gib: one byte less still counts in MB and rounds up to "1024
    // MB".
    const QList<std::pair<quint64, QString>> bytes{
        {0, "0 MB"}, {812 * mib, "812 MB"}, {gib - 1, "1024 MB"}, {gib, "1.0 GB"}, {16 * gib, "16.0 GB"}};
    for (const auto& [value, text] : bytes)
        QCOMPARE(ResourceMeterAppearance::formatted(value), text);
    // A negative rate reads as zero, and 0.4 becomes "<1%" because rounding it to "0%" would hide
    // a running process. Rates above 100 stay uncapped, as several cores can add up to 250.
    const QList<std::pair<double, QString>> rates{{-1, "0%"}, {0, "0%"}, {0.4, "<1%"}, {1, "1%"},
                                                  {37.2, "37%"}, {99.6, "100%"}, {250, "250%"}};
    for (const auto& [value, text] : rates)
        QCOMPARE(ResourceMeterAppearance::cpuText(value), text);
}

void ResourceMeterTest::appearance_data()
{
    QTest::addColumn<quint64>("installed");
    QTest::addColumn<quint64>("orlo");
    QTest::addColumn<std::optional<quint64>>("panels");
    QTest::addColumn<std::optional<ResourceMeterAppearance>>("expected");

    // The casts give the values the exact column type; a plain int 0 would not match a quint64
    // column when the test runs.
    QTest::newRow("nothing installed: no bar") << quint64(0) << quint64(812 * mib) << std::optional<quint64>()
                                               << std::optional<ResourceMeterAppearance>();
    QTest::newRow("the application alone") << 16 * gib << 4 * gib << std::optional<quint64>()
                                           << std::optional(ResourceMeterAppearance{0.25, {}, "Orlo 4.0 GB of 16.0 GB"});
    // Both shares are measured against installed memory: 4 of 16 GB is 0.25 and 1 of 16 GB is
    // 1/16, not a quarter of the application's part.
    QTest::newRow("with the panels on screen")
        << 16 * gib << 4 * gib << std::optional<quint64>(gib)
        << std::optional(ResourceMeterAppearance{0.25, 1.0 / 16, "This panel 1.0 GB \u00B7 Orlo 4.0 GB of 16.0 GB"});
    // 20 of 16 GB would be 1.25, so the share is held at 1 while the tooltip keeps the true 20.0
    // GB.
    QTest::newRow("above installed memory: full") << 16 * gib << 20 * gib << std::optional<quint64>()
                                                  << std::optional(ResourceMeterAppearance{1, {}, "Orlo 20.0 GB of 16.0 GB"});
    // 8 of 16 GB would be 0.5, but the panels' share stops at the application's 0.25. The tooltip
    // still gives 8.0 GB.
    QTest::newRow("panels above the application: capped")
        << 16 * gib << 4 * gib << std::optional<quint64>(8 * gib)
        << std::optional(ResourceMeterAppearance{0.25, 0.25, "This panel 8.0 GB \u00B7 Orlo 4.0 GB of 16.0 GB"});
}

void ResourceMeterTest::appearance()
{
    QFETCH(quint64, installed);
    QFETCH(quint64, orlo);
    QFETCH(std::optional<quint64>, panels);
    QFETCH(std::optional<ResourceMeterAppearance>, expected);
    // make returns an empty optional when nothing is installed. The tests below dereference its
    // result directly, which holds because they pass 16 * gib.
    QCOMPARE(ResourceMeterAppearance::make(installed, orlo, panels), expected);
}

// The track, the application's share in the faint accent and the panels'
// share in the full accent, from the leading edge, on a 37-point target.
void ResourceMeterTest::bar()
{
    const QColor accent(47, 111, 235);
    for (const bool dark : {false, true}) {
        QWidget window;
        window.setPalette(dark ? QPalette(Qt::white, QColor(30, 30, 32)) : QPalette(Qt::black, QColor(236, 236, 236)));
        window.setAutoFillBackground(true);
        // On the 72-point track the application's half ends at 36 and the panels' quarter at 18.
        // The target is 84 wide, which leaves 6 points on either side; the sample positions below
        // start from that 6.
        auto* meter = new ResourceMeter(*ResourceMeterAppearance::make(16 * gib, 8 * gib, 4 * gib), accent, 72, 4, &window);
        window.resize(84, 37);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(meter->size(), QSize(84, 37));
        const QImage image = render(*meter, dark ? "resource-meter-dark" : "resource-meter-light");
        // The middle of the 37 rows, 0 to 36, where the thin bar runs. The background is sampled
        // at row 5, well above it.
        const int y = 18;
        const QColor panels = image.pixelColor(6 + 9, y);     // inside a quarter
        const QColor orlo = image.pixelColor(6 + 27, y);      // between a quarter and a half
        const QColor track = image.pixelColor(6 + 60, y);     // beyond a half
        const QColor background = image.pixelColor(6 + 60, 5);
        QCOMPARE(panels, accent);
        QVERIFY(orlo != accent && orlo != track);
        QVERIFY(orlo.blue() > track.blue()); // the accent shows through
        QVERIFY(track != background);

        QSignalSpy clicked(meter, &QAbstractButton::clicked);
        QSignalSpy hover(meter, &ResourceMeter::hoverChanged);
        QTest::mouseClick(meter, Qt::LeftButton, {}, QPoint(40, 2)); // above the bar, inside the target
        QCOMPARE(clicked.size(), 1);
        // Enter and leave are sent directly, so the result does not hang on where the real pointer
        // is.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), meter->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(meter, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(meter, &leave);
        QCOMPARE(hover.size(), 2);
        QCOMPARE(hover[0][0].toBool(), true);
        QCOMPARE(hover[1][0].toBool(), false);
    }
}

// A reading lands every second: one that moves no edge of the bar, or the
// same accent again, paints nothing.
void ResourceMeterTest::readingsRepaintOnlyAMovedBar()
{
    const QColor accent(47, 111, 235);
    ResourceMeter meter(*ResourceMeterAppearance::make(16 * gib, 8 * gib, 4 * gib), accent);
    // Counts paint events on their way to the meter. Returning false lets them through, so the
    // meter still paints.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    meter.installEventFilter(&paints);
    meter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter));
    QTRY_VERIFY(paints.count > 0);
    // Lets late paints from the first showing pass, so they are not counted for the first case.
    QTest::qWait(50);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool paints;
    };
    // The order matters, as each change starts from the state the one before left. The first adds
    // 4096 bytes to 16 * gib, about a four-millionth of the bar, far below a pixel; the fourth
    // keeps the 9 GB, so just the panels' share goes.
    const QList<Case> cases{
        {"a few pages more", [&] { meter.setAppearance(*ResourceMeterAppearance::make(16 * gib, 8 * gib + 4096, 4 * gib + 4096)); }, false},
        {"the same accent", [&] { meter.setAccent(accent); }, false},
        {"the application's share grows", [&] { meter.setAppearance(*ResourceMeterAppearance::make(16 * gib, 9 * gib, 4 * gib)); }, true},
        {"no panel on screen", [&] { meter.setAppearance(*ResourceMeterAppearance::make(16 * gib, 9 * gib, std::nullopt)); }, true},
        {"another accent", [&] { meter.setAccent(QColor(200, 60, 60)); }, true},
    };
    for (const Case& c : cases) {
        paints.count = 0;
        c.change();
        // Qt delivers update requests through the event loop, so the count means nothing before
        // this wait. For the cases without a repaint it is the time in which none may come.
        QTest::qWait(50);
        QVERIFY2((paints.count > 0) == c.paints, c.what);
    }
    QCOMPARE(meter.appearance().tooltip, QStringLiteral("Orlo 9.0 GB of 16.0 GB"));
}

// The pointer may travel from the bar into the popover within the close
// delay; leaving both closes it unless pinned; a dismissal clears the pin.
void ResourceMeterTest::sweepOpensAndCloses()
{
    using State = ResourceSweepHover::State;
    ResourceSweepHover hover;
    hover.pointerEnteredMeter();
    QVERIFY(hover.state().isOpen());
    hover.pointerLeftMeter();
    // Has to stay shorter than the close delay, or the popover would close before the pointer
    // reaches it.
    QTest::qWait(100);
    hover.pointerEnteredSweep();
    QTest::qWait(ResourceSweepHover::closeDelayMilliseconds + 100);
    // The flags stand for pointer over the meter, pointer over the popover, and pinned. Having
    // waited past the delay shows that entering the popover called off the close begun on leaving
    // the meter.
    QCOMPARE(hover.state(), (State{false, true, false}));

    hover.pointerLeftSweep();
    // Still open at once after leaving: the close comes with the delay, not with the call.
    QVERIFY(hover.state().isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!hover.state().isOpen(), 1000);

    hover.pointerEnteredMeter();
    hover.meterClicked();
    hover.pointerLeftMeter();
    QTest::qWait(ResourceSweepHover::closeDelayMilliseconds + 100);
    QCOMPARE(hover.state(), (State{false, false, true}));

    hover.pointerEnteredMeter();
    hover.pointerLeftMeter();
    hover.dismissed(); // a click outside: the pending close goes, and the pin
    QCOMPARE(hover.state(), State{});
    // Attached after the dismissal, so it would catch nothing but a late signal from the close
    // that was pending.
    QSignalSpy changed(&hover, &ResourceSweepHover::changed);
    QTest::qWait(ResourceSweepHover::closeDelayMilliseconds + 100);
    QCOMPARE(changed.size(), 0);
}

// Rows follow the cache: panels that left the workspace are not listed, the
// largest comes first and equal footprints keep the sample's order; titles
// are shown as typed.
void ResourceMeterTest::sweepRows()
{
    // pid 10: panel a, 20: b, 30: c, 40: a panel the workspace no longer has.
    auto probe = std::make_shared<FixedProbe>(QList<ProcessSample>{
        {10, 1, 10, 300 * mib, 0}, {20, 1, 20, 500 * mib, 0}, {30, 1, 30, 300 * mib, 0}, {40, 1, 40, 900 * mib, 0}});
    ResourceUsageCache cache(probe);
    QSignalSpy landed(&cache, &ResourceUsageCache::changed);
    // Built before the first refresh, so it starts without rows and shows the message instead. It
    // is given the workspace function itself, not its result.
    ResourceSweepPopover empty(cache, workspace, "Orlo 2.0 GB of 16.0 GB");
    QCOMPARE(empty.shownRows(), {});
    bool saysNothingRuns = false;
    for (QLabel* label : empty.findChildren<QLabel*>())
        saysNothingRuns |= label->text() == "No panels are running.";
    QVERIFY(saysNothingRuns);

    // The panel "gone" has the largest footprint, 900 MB, and would head the list if rows were not
    // limited to the workspace's panels.
    cache.refresh({record("a", 10), record("b", 20), record("c", 30), record("gone", 40)});
    // The spy's wait sees signals emitted while it runs, so the snapshot has to land after refresh
    // has returned.
    QVERIFY(landed.wait(5000));
    using Row = ResourceSweepPopover::Row;
    // b leads with 500 MB; a and c tie at 300 MB and stay in sample order, pid 10 before pid 30.
    const QList<Row> expected{{"b", "api", "<b>Bold</b> title", 500 * mib},
                              {"a", "api", "Fix the parser", 300 * mib},
                              {"c", "web", "Landing page", 300 * mib}};
    QCOMPARE(ResourceSweepPopover::rows(cache.snapshot(), workspace()), expected);
    QCOMPARE(empty.shownRows(), expected); // the open popover follows the cache

    QStringList texts;
    for (QLabel* label : empty.findChildren<QLabel*>()) {
        texts << label->text();
        // In the default automatic format a label would take this title for rich text, show it
        // bold and drop the tags.
        if (label->text().contains("<b>"))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QVERIFY(texts.contains("Memory by panel"));
    QVERIFY(texts.contains("500 MB"));
    // findChildren also returns hidden labels, so the message label must be gone or reworded by
    // now, not just hidden.
    QVERIFY(!texts.contains("No panels are running."));
    QVERIFY(!texts.contains("0%")); // the first sample has no rates: no processor text
    empty.show();
    render(empty, "resource-sweep");
}

QTEST_MAIN(ResourceMeterTest)
#include "tst_ResourceMeter.moc"
