/*
 * Draws the memory bar and opens the sweep popover above it. Usage samples reach refresh, which
 * turns them and the current grid into the bar's appearance, or hides the bar. Pointer and click
 * signals from the bar and the sweep go to m_hover, whose changed signal leads to presentSweep,
 * the place where the sweep is created, positioned and shown. While the sweep is up, an
 * application-wide event filter feeds outside clicks and Escape back into m_hover.
 */
#include "Orlo/UI/Panes/CarouselMemoryMeter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace orlo {

namespace {

constexpr qreal barWidth = 72;
constexpr qreal barHeight = 4;

// A null or hidden widget contains no point, so a click counts as outside it. The test runs in the
// widget's own coordinates, which suits both the embedded bar and the separate sweep window.
bool inside(const QWidget* widget, const QPoint& globalPos)
{
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(globalPos));
}

} // namespace

CarouselMemoryMeter::CarouselMemoryMeter(ResourceUsageCache& usage, std::function<Workspace()> workspace,
                                         std::function<PaneGrid()> grid, std::function<QColor()> accent,
                                         QWidget* parent)
    : QWidget(parent)
    , m_usage(&usage)
    , m_workspace(std::move(workspace))
    , m_grid(std::move(grid))
    , m_accent(std::move(accent))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The bar starts with a default appearance and no colour; the refresh at the end of the
    // constructor replaces both or hides the bar.
    m_bar = new ResourceMeter(ResourceMeterAppearance{}, QColor(), barWidth, barHeight, this);
    m_bar->setObjectName(QStringLiteral("memoryMeter"));
    row->addWidget(m_bar);
    connect(m_bar, &ResourceMeter::clicked, &m_hover, &ResourceSweepHover::meterClicked);
    connect(m_bar, &ResourceMeter::hoverChanged, &m_hover, [this](bool entered) {
        entered ? m_hover.pointerEnteredMeter() : m_hover.pointerLeftMeter();
    });
    connect(&m_hover, &ResourceSweepHover::changed, this, &CarouselMemoryMeter::presentSweep);
    connect(&usage, &ResourceUsageCache::changed, this, &CarouselMemoryMeter::refresh);
    refresh();
}

CarouselMemoryMeter::~CarouselMemoryMeter()
{
    // The sweep is created without a parent, so no widget deletes it for us. The QPointer is null
    // when it was never opened or is already gone.
    if (m_sweep)
        delete m_sweep.data();
}

std::optional<quint64> CarouselMemoryMeter::visiblePanelFootprint(const std::optional<ResourceSnapshot>& snapshot,
                                                                  const PaneGrid& grid)
{
    if (!snapshot)
        return std::nullopt;
    // Stays unset until a panel matches, which keeps "no entry" apart from a true zero. With
    // entries A=100, A=50 and B=0, a grid of A and C gives 100, a grid of B gives 0, and a grid of
    // C gives none.
    std::optional<quint64> sum;
    for (const QString& panelId : grid.panelIds()) {
        // The first entry of a panel counts; a panel without one adds nothing.
        for (const PanelUsage& usage : snapshot->panels) {
            if (usage.panelId == panelId) {
                sum = sum.value_or(0) + usage.footprintBytes;
                break;
            }
        }
    }
    return sum;
}

void CarouselMemoryMeter::refresh()
{
    const std::optional<ResourceSnapshot> snapshot = m_usage ? m_usage->snapshot() : std::nullopt;
    const std::optional<quint64> panels = visiblePanelFootprint(snapshot, m_grid ? m_grid() : PaneGrid{});
    // A missing sample goes in as zero bytes, so make alone decides whether there is a bar.
    const std::optional<ResourceMeterAppearance> appearance = ResourceMeterAppearance::make(
        snapshot ? snapshot->installedBytes : 0, snapshot ? snapshot->orloFootprintBytes : 0, panels);
    if (!appearance) {
        // No bar and no sweep: the strip's trailing end stays empty.
        m_bar->hide();
        if (m_sweep)
            m_sweep->hide();
        return;
    }
    m_bar->setAppearance(*appearance);
    m_bar->setAccent(m_accent ? m_accent() : QColor());
    m_bar->show();
    // An existing sweep is reused, so its totals must follow each new appearance; a new one takes
    // them from the bar when created.
    if (m_sweep)
        m_sweep->setTotals(appearance->tooltip);
    presentSweep();
}

void CarouselMemoryMeter::presentSweep()
{
    // A hidden bar gives the sweep nothing to stand on, so an open hover state alone is not
    // enough.
    const bool open = presentsSweep() && m_bar->isVisible();
    if (!open) {
        if (m_sweep && m_sweep->isVisible()) {
            m_sweep->hide();
            qApp->removeEventFilter(this);
        }
        return;
    }
    if (!m_sweep) {
        m_sweep = new ResourceSweepPopover(*m_usage, m_workspace, m_bar->appearance().tooltip);
        m_sweep->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_sweep->setObjectName(QStringLiteral("memorySweep"));
        connect(m_sweep, &ResourceSweepPopover::hoverChanged, &m_hover, [this](bool entered) {
            entered ? m_hover.pointerEnteredSweep() : m_hover.pointerLeftSweep();
        });
    }
    // A sweep already on screen keeps its place when a new sample calls this again.
    if (m_sweep->isVisible())
        return;
    // Above the bar, its bottom edge on the bar, kept on the bar's screen.
    m_sweep->adjustSize();
    const QPoint barTop = m_bar->mapToGlobal(QPoint(m_bar->width() / 2, 0));
    QPoint topLeft(barTop.x() - m_sweep->width() / 2, barTop.y() - m_sweep->height());
    if (const QScreen* screen = m_bar->screen()) {
        const QRect area = screen->availableGeometry();
        // Example: on a screen spanning x 0 to 1919, a sweep 300 wide with its left edge at 1750
        // moves to 1619. The inner max keeps the upper bound from falling below the lower one when
        // the sweep is wider than the screen, which std::clamp does not allow.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - m_sweep->width())));
        // Too little room above pushes the sweep down, over the bar if need be.
        topLeft.setY(std::max(topLeft.y(), area.top()));
    }
    m_sweep->move(topLeft);
    m_sweep->show();
    qApp->installEventFilter(this);
}

bool CarouselMemoryMeter::eventFilter(QObject* watched, QEvent* event)
{
    // A click outside the bar and the sweep, or Escape, dismisses it, pin and all.
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!inside(m_bar, at) && !inside(m_sweep, at))
            m_hover.dismissed();
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_hover.dismissed();
    }
    // The base class returns false, so the click or key still reaches its target.
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
