#pragma once

#include "Orlo/UI/Chrome/ResourceMeter.h"
#include "OrloCore/Layout/PaneGrid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

// The memory meter at the trailing end of the carousel's strip: the bar shows
// the application's share of installed memory and, on top, the share of the
// panels of the project's current grid; pointing at it opens the sweep of
// every running panel, a click pins the sweep open. Without a sample or an
// installed-memory figure there is no bar.
class CarouselMemoryMeter : public QWidget {
    Q_OBJECT

public:
    // grid: the grid the pane grid view draws now; accent: the active space's colour.
    CarouselMemoryMeter(ResourceUsageCache& usage, std::function<Workspace()> workspace,
                        std::function<PaneGrid()> grid, std::function<QColor()> accent, QWidget* parent = nullptr);
    ~CarouselMemoryMeter() override;

    // The summed footprint of the grid's panels: none when no panel has an
    // entry in the sample (or there is no sample), zero when they sum to zero.
    static std::optional<quint64> visiblePanelFootprint(const std::optional<ResourceSnapshot>& snapshot,
                                                        const PaneGrid& grid);

    // Recomputes the bar: after a sample lands, the grid or the accent changes.
    void refresh();

    ResourceMeter* bar() const { return m_bar; }
    ResourceSweepPopover* sweep() const { return m_sweep; }
    ResourceSweepHover& hover() { return m_hover; }
    bool presentsSweep() const { return m_hover.state().isOpen(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void presentSweep();

    QPointer<ResourceUsageCache> m_usage;
    std::function<Workspace()> m_workspace;
    std::function<PaneGrid()> m_grid;
    std::function<QColor()> m_accent;
    ResourceMeter* m_bar = nullptr;
    QPointer<ResourceSweepPopover> m_sweep;
    ResourceSweepHover m_hover;
};

} // namespace orlo
