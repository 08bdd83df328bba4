#pragma once

#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/State/NotchActivityItem.h"
#include "Orlo/Notch/NotchPanelContent.h"

#include <QDateTime>
#include <QSizeF>

#include <functional>
#include <optional>

class QPainter;

namespace orlo {

// Everything drawn in the overlay, rebuilt by the host window on every
// render: one black band along the top edge (the state dot and subject on
// the left, a count or the mute and settings buttons on the right) and the
// panel below it, shown as far as the current size reaches, clipped to the
// overlay's outline.
struct NotchSurface {
    NotchChipState state;
    bool expanded = false;
    QList<InboxRow> rows; // the live rows
    NotchDetail detail = NotchDetail::detailed;
    bool muted = false;
    bool updateAvailable = false;
    double bandHeight = 24;
    QSizeF collapsedSize;
    QSizeF expandedSize;
    double housingWidth = 0;
    double widthNudge = 0;
    QList<NotchActivityItem> activity;
    int sessionCount = 0;
    double flareRadius = 10;
    bool isOnboardingPreview = false;

    std::function<void(const InboxRow&)> onSelect;
    std::function<void(const NotchActivityItem&)> onSelectActivity;
    // The panel id, the answer's key and the prompt the row showed.
    std::function<void(const QString&, const QString&, const std::optional<NotchActivityItem::Prompt>&)> onAnswer;
    std::function<void()> onToggleMute;
    std::function<void()> onOpenSettings;

    // The project named beside the dot: that of the first agent doing
    // something, else of the first live row, else of the first agent; none
    // while collapsed and clean.
    static std::optional<QString> bandSubject(const QList<NotchActivityItem>& activity, const QList<InboxRow>& rows,
                                              NotchDetail detail, bool expanded);
    // The collapsed band's count: "3 sessions", "2 waiting", or bare numbers
    // when clean.
    static std::optional<QString> trailingLabel(int sessionCount, int waitingCount, NotchDetail detail);

    // The natural width of the collapsed band's wider wing.
    double naturalWingWidth() const;
    NotchPanelContent panel() const;

    // What a click at a point (in a surface of the given size, open as far
    // as openness says) lands on; acted on through the callbacks.
    struct Geometry {
        QRectF body; // the framed stack, centred
        QRectF leadingWing;
        QRectF trailingWing;
        QRectF muteButton;
        QRectF settingsButton;
        QRectF panel;
    };
    Geometry geometry(const QSizeF& area, double openness) const;
    void paint(QPainter& painter, const QSizeF& area, double openness, const QDateTime& now, double turn) const;
    // Acts on a click; true when it landed on something.
    bool click(const QSizeF& area, double openness, const QPointF& point) const;
    // The tooltip at a point, if any.
    QString toolTip(const QSizeF& area, double openness, const QPointF& point) const;
};

} // namespace orlo
