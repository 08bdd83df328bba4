/*
 * Turns memory readings into a thin bar and a popover that lists panels by memory.
 * ResourceMeterAppearance clamps byte counts to fractions and builds the texts, and ResourceMeter
 * paints the fractions. ResourceSweepHover folds pointer moves and clicks into one open state with
 * a delayed close. ResourceSweepPopover joins a usage snapshot with the workspace and rebuilds its
 * rows whenever the cache reports a change. The bar, the hover state and the popover do not call
 * one another; they meet through their signals and the hover state's methods.
 */
#include "Orlo/UI/Chrome/ResourceMeter.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orlo {

namespace {

constexpr quint64 gibibyte = 1073741824ull;
constexpr quint64 mebibyte = 1048576ull;
constexpr qreal hitHeight = 37;
constexpr qreal sidePadding = 6;

QLabel* caption(const QString& text, const QColor& colour, QWidget* parent)
{
    // Project and panel names are shown as typed, never as markup.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

QString ResourceMeterAppearance::formatted(quint64 bytes)
{
    // The unit is chosen before rounding: 851443712 bytes read "812 MB", one byte under a gibibyte
    // reads "1024 MB", and a full gibibyte "1.0 GB".
    if (bytes < gibibyte)
        return QString::asprintf("%.0f MB", double(bytes) / double(mebibyte));
    return QString::asprintf("%.1f GB", double(bytes) / double(gibibyte));
}

QString ResourceMeterAppearance::cpuText(double percent)
{
    if (percent <= 0)
        return QStringLiteral("0%");
    // A rate of 0.4 would round to "0%" and look idle, so it gets a text of its own.
    if (percent < 1)
        return QStringLiteral("<1%");
    return QString::asprintf("%.0f%%", percent);
}

std::optional<ResourceMeterAppearance> ResourceMeterAppearance::make(quint64 installedBytes, quint64 orloBytes,
                                                                     std::optional<quint64> panelBytes)
{
    // Also keeps the divisions below from dividing by zero.
    if (installedBytes == 0)
        return std::nullopt;
    ResourceMeterAppearance appearance;
    appearance.orloFraction = std::min(1.0, double(orloBytes) / double(installedBytes));
    const QString totals = QStringLiteral("Orlo ") + formatted(orloBytes) + QStringLiteral(" of ") + formatted(installedBytes);
    if (!panelBytes) {
        appearance.tooltip = totals;
        return appearance;
    }
    // Capped at the application's share, so the full accent never runs past the paler part it is
    // drawn over. With 16 GiB installed, 4 GiB for the application and 1 GiB for the panels, the
    // shares are 0.25 and 0.0625.
    appearance.panelFraction = std::min(appearance.orloFraction, double(*panelBytes) / double(installedBytes));
    appearance.tooltip = QStringLiteral("This panel ") + formatted(*panelBytes) + QStringLiteral(" \u00B7 ") + totals;
    return appearance;
}

ResourceMeter::ResourceMeter(ResourceMeterAppearance appearance, QColor accent, qreal width, qreal height, QWidget* parent)
    : QAbstractButton(parent)
    , m_appearance(std::move(appearance))
    , m_accent(std::move(accent))
    , m_barWidth(width)
    , m_barHeight(height)
{
    // The default width of 72 gives a widget 84 wide: the padding on both sides takes clicks and
    // hover but is not painted.
    setFixedSize(int(width + 2 * sidePadding), int(hitHeight));
    setFocusPolicy(Qt::NoFocus);
}

void ResourceMeter::setAppearance(const ResourceMeterAppearance& appearance)
{
    // A reading arrives every second; it repaints only when it moves an edge
    // of the bar by a quarter of a pixel or more.
    const auto edge = [this](std::optional<double> fraction) {
        // Edges are rounded to a fixed grid of quarter pixels, so a slow drift still repaints once
        // it crosses a step. At width 72 a share of 0.25 is step 72; 0.251 stays there and 0.252
        // moves to 73. A missing share differs from any number, so a panel share that appears or
        // goes repaints too.
        return fraction ? std::optional<qint64>(qRound64(*fraction * m_barWidth * 4)) : std::nullopt;
    };
    const bool moved = edge(appearance.orloFraction) != edge(m_appearance.orloFraction)
                       || edge(appearance.panelFraction) != edge(m_appearance.panelFraction);
    // Stored even without a repaint, so appearance() gives the latest reading and its tooltip.
    m_appearance = appearance;
    if (moved)
        update();
}

void ResourceMeter::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void ResourceMeter::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    emit hoverChanged(true);
}

void ResourceMeter::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    emit hoverChanged(false);
}

void ResourceMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal top = (height() - m_barHeight) / 2;
    const qreal radius = m_barHeight / 2;
    // The capsules share one left edge and are drawn back to front: track, application, panels.
    // Another order would hide the shorter ones. A share of zero draws nothing.
    const auto capsule = [&](qreal fraction, const QColor& colour) {
        if (fraction <= 0)
            return;
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(sidePadding, top, m_barWidth * fraction, m_barHeight), radius, radius);
    };
    // The track: the secondary label colour at 0.18.
    capsule(1.0, ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.18 * 0.6));
    capsule(m_appearance.orloFraction, ChromeColours::withAlpha(m_accent, 0.45));
    if (m_appearance.panelFraction)
        capsule(*m_appearance.panelFraction, m_accent);
}

ResourceSweepHover::ResourceSweepHover(QObject* parent)
    : QObject(parent)
{
    m_close.setSingleShot(true);
    m_close.setInterval(closeDelayMilliseconds);
    // Clears the two pointer flags but not the pin, so a pinned sweep stays open after the pointer
    // has left.
    connect(&m_close, &QTimer::timeout, this, [this] {
        State next = m_state;
        next.pointerOnMeter = false;
        next.pointerOnSweep = false;
        set(next);
    });
}

// Every change of the state goes through here, and an equal state emits nothing. changed() also
// fires when only a flag differs and isOpen() stays the same, as when the pointer moves from the
// bar to the popover.
void ResourceSweepHover::set(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
}

void ResourceSweepHover::scheduleClose()
{
    m_close.start();
}

// Cancels a close that is still waiting. Coming back from the popover leaves pointerOnSweep set;
// the timer clears both flags after the next leave.
void ResourceSweepHover::pointerEnteredMeter()
{
    m_close.stop();
    State next = m_state;
    next.pointerOnMeter = true;
    set(next);
}

// pointerOnMeter stays set until the timer fires, which is what holds the sweep open for the 220
// ms of the crossing.
void ResourceSweepHover::pointerLeftMeter()
{
    m_close.stop();
    scheduleClose();
}

void ResourceSweepHover::pointerEnteredSweep()
{
    m_close.stop();
    State next = m_state;
    next.pointerOnSweep = true;
    // Still set from before the crossing. Both flags change in one state, so listeners see no
    // closed moment between them.
    next.pointerOnMeter = false;
    set(next);
}

void ResourceSweepHover::pointerLeftSweep()
{
    m_close.stop();
    scheduleClose();
}

// Taking the pin off does not close the sweep while a pointer flag is set; it then closes through
// the timer after the pointer leaves.
void ResourceSweepHover::meterClicked()
{
    State next = m_state;
    next.pinned = !next.pinned;
    set(next);
}

// Drops the pin and the pointer flags together, so it closes at once even with the pointer on the
// bar.
void ResourceSweepHover::dismissed()
{
    m_close.stop();
    set(State{});
}

ResourceSweepPopover::ResourceSweepPopover(ResourceUsageCache& usage, std::function<Workspace()> workspace,
                                           QString totals, QWidget* parent)
    : QWidget(parent)
    , m_usage(&usage)
    , m_workspace(std::move(workspace))
    , m_totals(std::move(totals))
{
    setFixedWidth(340);
    // The column must exist before the first rebuild(), which empties and fills it.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(8);
    connect(&usage, &ResourceUsageCache::changed, this, &ResourceSweepPopover::rebuild);
    rebuild();
}

void ResourceSweepPopover::setTotals(const QString& totals)
{
    m_totals = totals;
    rebuild();
}

// Looks up each panel of the snapshot by its id through spaces, projects and panels; one that is
// no longer in the workspace gets no row.
QList<ResourceSweepPopover::Row> ResourceSweepPopover::rows(const std::optional<ResourceSnapshot>& snapshot,
                                                            const Workspace& workspace)
{
    QList<Row> rows;
    if (!snapshot)
        return rows;
    for (const PanelUsage& usage : snapshot->panels) {
        const Panel* found = nullptr;
        QString project;
        for (const Space& space : workspace.spaces) {
            for (const Project& p : space.projects) {
                for (const Panel& panel : p.panels) {
                    if (panel.id == usage.panelId) {
                        found = &panel;
                        project = p.name;
                        break;
                    }
                }
                // A break leaves one loop only, so each level tests the result again.
                if (found)
                    break;
            }
            if (found)
                break;
        }
        if (found)
            rows.append({usage.panelId, project, found->title, usage.footprintBytes});
    }
    // Panels of equal size keep the snapshot's order, so they do not swap places between readings
    // that list them alike.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.footprintBytes > b.footprintBytes; });
    return rows;
}

void ResourceSweepPopover::rebuild()
{
    // takeAt() hands the item over, so it is deleted here. The labels of a row belong to the
    // popover and not to the row's layout: deleting the layout alone would leave them on screen.
    // Spacers have no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* innerItem = inner->takeAt(0)) {
                delete innerItem->widget();
                delete innerItem;
            }
        }
        delete item->widget();
        delete item;
    }
    const QColor secondary = ChromeColours::secondary(palette());
    const QColor primary = ChromeColours::primary(palette());
    auto* heading = new QLabel(QStringLiteral("Memory by panel"), this);
    QFont headline = heading->font();
    headline.setPixelSize(13);
    headline.setBold(true);
    heading->setFont(headline);
    m_column->addWidget(heading);
    m_column->addWidget(caption(m_totals, secondary, this));

    // The workspace is asked for anew each time, so renamed panels show their current titles. A
    // cache that has gone gives no rows, which is why the loop below can use m_usage without a
    // test.
    m_rows = m_usage ? rows(m_usage->snapshot(), m_workspace ? m_workspace() : Workspace{}) : QList<Row>{};
    if (m_rows.isEmpty())
        m_column->addWidget(caption(QStringLiteral("No panels are running."), secondary, this));
    for (const Row& row : std::as_const(m_rows)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(caption(row.project, secondary, this));
        // The stretch gives the title the spare width and pushes the figures to the right edge.
        line->addWidget(caption(row.title, primary, this), 1);
        line->addSpacing(12);
        // A panel without a rate gets no processor text, which differs from "0%".
        if (const std::optional<double> cpu = m_usage->cpuPercent(row.panelId))
            line->addWidget(caption(ResourceMeterAppearance::cpuText(*cpu), secondary, this));
        line->addWidget(caption(ResourceMeterAppearance::formatted(row.footprintBytes), primary, this));
        m_column->addLayout(line);
    }
    // The width is fixed, so only the height follows the number of rows.
    adjustSize();
}

void ResourceSweepPopover::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit hoverChanged(true);
}

void ResourceSweepPopover::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit hoverChanged(false);
}

} // namespace orlo
