#pragma once

#include "Orlo/Caches/ResourceUsageCache.h"
#include "OrloCore/Models/Workspace.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orlo {

// The numbers and texts of the memory meter.
struct ResourceMeterAppearance {
    double orloFraction = 0;                // the application's share of installed memory, at most 1
    std::optional<double> panelFraction;    // the on-screen panels' share, never above orloFraction
    QString tooltip;                        // the totals line

    bool operator==(const ResourceMeterAppearance&) const = default;

    // None when installed memory is unknown (0).
    static std::optional<ResourceMeterAppearance> make(quint64 installedBytes, quint64 orloBytes,
                                                       std::optional<quint64> panelBytes);
    // "812 MB" below 1 GiB, "16.0 GB" from there, in any locale.
    static QString formatted(quint64 bytes);
    // The processor text of a rate: "0%", "<1%", else the whole per cent ("250%").
    static QString cpuText(double percent);
};

// The thin memory bar of the pane carousel: the track, the application's
// share in the accent at 0.45 and the on-screen panels' share in the full
// accent on top. Its clickable and hover area is 37 points high.
class ResourceMeter : public QAbstractButton {
    Q_OBJECT

public:
    ResourceMeter(ResourceMeterAppearance appearance, QColor accent, qreal width = 72, qreal height = 4,
                  QWidget* parent = nullptr);

    void setAppearance(const ResourceMeterAppearance& appearance);
    void setAccent(const QColor& accent);
    const QColor& accent() const { return m_accent; }
    const ResourceMeterAppearance& appearance() const { return m_appearance; }

signals:
    void hoverChanged(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ResourceMeterAppearance m_appearance;
    QColor m_accent;
    qreal m_barWidth;
    qreal m_barHeight;
};

// Whether the resource sweep is open: while the pointer is over the bar or the
// popover, or the user pinned it with a click. Leaving both closes it 0.22 s
// later, so the pointer can travel from the bar into the popover.
class ResourceSweepHover : public QObject {
    Q_OBJECT

public:
    static constexpr int closeDelayMilliseconds = 220;

    struct State {
        bool pointerOnMeter = false;
        bool pointerOnSweep = false;
        bool pinned = false;
        bool isOpen() const { return pointerOnMeter || pointerOnSweep || pinned; }
        bool operator==(const State&) const = default;
    };

    explicit ResourceSweepHover(QObject* parent = nullptr);
    const State& state() const { return m_state; }

    void pointerEnteredMeter();
    void pointerLeftMeter();
    void pointerEnteredSweep();
    void pointerLeftSweep();
    void meterClicked();
    // Dismissed by a click outside or the escape key.
    void dismissed();

signals:
    void changed();

private:
    void set(State state);
    void scheduleClose();

    State m_state;
    QTimer m_close;
};

// The popover of the sweep: every running panel by memory, largest first,
// with its project, title, processor use and memory, under the totals line.
class ResourceSweepPopover : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString panelId;
        QString project;
        QString title;
        quint64 footprintBytes = 0;
        bool operator==(const Row&) const = default;
    };

    // workspace: the workspace controller's current workspace.
    ResourceSweepPopover(ResourceUsageCache& usage, std::function<Workspace()> workspace, QString totals,
                         QWidget* parent = nullptr);

    void setTotals(const QString& totals);
    // The rows of a snapshot: panels still in the workspace, largest first (stable).
    static QList<Row> rows(const std::optional<ResourceSnapshot>& snapshot, const Workspace& workspace);
    const QList<Row>& shownRows() const { return m_rows; }

signals:
    void hoverChanged(bool inside);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<ResourceUsageCache> m_usage;
    std::function<Workspace()> m_workspace;
    QString m_totals;
    QList<Row> m_rows;
    QVBoxLayout* m_column = nullptr;
};

} // namespace orlo
