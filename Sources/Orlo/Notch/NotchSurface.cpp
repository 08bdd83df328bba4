/*
 * Draws the overlay and maps clicks and hovers back onto what was drawn. Painting, clicking and
 * tooltips all take their rectangles from geometry, so with the same area and openness a target
 * sits where its picture is. The panel's contents come from a NotchPanelContent built on demand,
 * laid out with a painter to draw and without one to find hits. Nothing is stored between calls;
 * click reports through the callbacks, which may be unset. expanded picks what the band shows,
 * while openness sets how far the shape has grown.
 */
#include "NotchSurface.h"

#include "Orlo/Notch/NotchSilhouette.h"
#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orlo {

namespace {

QFont bandFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Pixel sizes are whole numbers, so 11.5 becomes 12 here.
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QFont subjectFont()
{
    return bandFont(11.5, QFont::DemiBold);
}

QFont labelFont()
{
    QFont font = bandFont(11.5, QFont::Normal);
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault); // even digits
    return font;
}

// t is not clamped, so an openness above 1 carries the size past the expanded one.
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

double leadingContentWidth(const std::optional<QString>& subject)
{
    // The dot is 12 wide and the gap after it 11; paint starts the subject at the same 23.
    return subject ? 12 + 11 + QFontMetricsF(subjectFont()).horizontalAdvance(*subject) : 12;
}

double trailingContentWidth(bool expanded, const std::optional<QString>& label)
{
    // Two buttons of 16 with 9 between them, 41 in all, as geometry places them.
    if (expanded)
        return 16 + 9 + 16;
    return label ? QFontMetricsF(labelFont()).horizontalAdvance(*label) : 0;
}

// Filters with InboxRow::live as bandSubject does, so the count and the subject agree on which
// rows matter.
int waitingCount(const QList<InboxRow>& rows)
{
    return int(InboxRow::live(rows).size());
}

} // namespace

std::optional<QString> NotchSurface::bandSubject(const QList<NotchActivityItem>& activity, const QList<InboxRow>& rows,
                                                 NotchDetail detail, bool expanded)
{
    if (detail != NotchDetail::detailed && !expanded)
        return std::nullopt;
    // List order decides between active agents, not how urgent their state is. An agent in another
    // state is named only when no row is live.
    for (const NotchActivityItem& item : activity) {
        const AgentActivityState& state = item.resolvedState;
        if (state.is<AgentActivityState::Working>() || state.is<AgentActivityState::Blocked>() ||
            state.is<AgentActivityState::Done>() || state.is<AgentActivityState::Stalled>() ||
            state.is<AgentActivityState::RateLimited>())
            return item.projectName;
    }
    const QList<InboxRow> live = InboxRow::live(rows);
    if (!live.isEmpty())
        return live.first().projectName;
    if (!activity.isEmpty())
        return activity.first().projectName;
    return std::nullopt;
}

std::optional<QString> NotchSurface::trailingLabel(int sessionCount, int waitingCount, NotchDetail detail)
{
    const bool detailed = detail == NotchDetail::detailed;
    // Sessions win over waiting rows: 3 sessions and 2 waiting rows give "3 sessions", and zero of
    // both gives no label.
    if (sessionCount >= 1) {
        if (!detailed)
            return QString::number(sessionCount);
        return QString::number(sessionCount) + (sessionCount == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
    }
    if (waitingCount >= 1)
        return detailed ? QString::number(waitingCount) + QStringLiteral(" waiting") : QString::number(waitingCount);
    return std::nullopt;
}

double NotchSurface::naturalWingWidth() const
{
    // The same region as forNudge gives for a nudge of 0. With a cap of 220, a subject 60 wide
    // needs 12 + 11 + 60 + 48 = 131 and a label 20 wide gets the floor of 104, so the result is
    // 131. geometry splits the body evenly around the housing, so both wings need the wider value.
    const NotchBandRegion region{24, 104, std::max(0.0, (640 - housingWidth) * 0.5)};
    const double leading = region.width(leadingContentWidth(bandSubject(activity, rows, detail, false)));
    const double trailing =
        region.width(trailingContentWidth(false, trailingLabel(sessionCount, waitingCount(rows), detail)));
    return std::max(leading, trailing);
}

NotchPanelContent NotchSurface::panel() const
{
    return NotchPanelContent{rows, activity, isOnboardingPreview};
}

NotchSurface::Geometry NotchSurface::geometry(const QSizeF& area, double openness) const
{
    Geometry g;
    const double width = lerp(collapsedSize.width(), expandedSize.width(), openness);
    const double height = lerp(collapsedSize.height(), expandedSize.height(), openness);
    g.body = QRectF((area.width() - width) / 2, 0, width, height);
    // What the housing leaves is halved: a body 640 wide with a housing of 200 has wings of 220. A
    // body narrower than the housing gets two empty wings.
    const double leading = std::max(0.0, (width - housingWidth) * 0.5);
    g.leadingWing = QRectF(g.body.left(), 0, leading, bandHeight);
    g.trailingWing = QRectF(g.body.left() + leading + housingWidth, 0,
                            std::max(0.0, width - leading - housingWidth), bandHeight);
    const NotchBandRegion region = NotchBandRegion::forNudge(widthNudge, housingWidth);
    const double right = g.trailingWing.right() - region.padding;
    const double middle = bandHeight / 2;
    g.settingsButton = QRectF(right - 16, middle - 8, 16, 16);
    g.muteButton = QRectF(right - 16 - 9 - 16, middle - 8, 16, 16);
    g.panel = QRectF(g.body.left(), bandHeight, width, std::max(0.0, height - bandHeight));
    return g;
}

void NotchSurface::paint(QPainter& painter, const QSizeF& area, double openness, const QDateTime& now,
                         double turn) const
{
    const Geometry g = geometry(area, openness);
    // The corner radius switches at half open, the same point from which click and toolTip
    // respond.
    const bool open = openness >= 0.5;
    const double radius = open ? 20 : 10;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The clips below are combined with this one through IntersectClip; replacing it would let
    // content spill past the rounded corners.
    painter.setClipPath(NotchSilhouette::path(g.body, radius, flareRadius));

    // The panel on a dark translucent backing (no glass here), then the band.
    if (g.panel.height() > 0) {
        QPainterPath backing;
        // The backing starts one radius higher so that its rounded top corners lie behind the
        // band, which is painted over them afterwards.
        backing.addRoundedRect(g.panel.adjusted(0, -radius, 0, 0), radius, radius);
        painter.fillPath(backing, QColor::fromRgbF(0.06f, 0.06f, 0.07f, 0.94f));
        painter.save();
        // layout draws from 0, 0, so the origin moves to the panel's corner; click subtracts the
        // same corner from its point.
        painter.translate(g.panel.topLeft());
        painter.setClipRect(QRectF(0, 0, g.panel.width(), g.panel.height()), Qt::IntersectClip);
        panel().layout(g.panel.width(), &painter, now);
        painter.restore();
    }
    painter.fillRect(QRectF(g.body.left(), 0, g.body.width(), bandHeight), Qt::black);

    const NotchBandRegion region = NotchBandRegion::forNudge(widthNudge, housingWidth);
    const double middle = bandHeight / 2;
    painter.save();
    painter.setClipRect(g.leadingWing, Qt::IntersectClip);
    const double left = g.leadingWing.left() + region.padding;
    StateDot::paint(painter, QRectF(left, middle - 6, 12, 12), state.tint(), Qt::white, false, turn);
    if (const auto subject = bandSubject(activity, rows, detail, expanded)) {
        const QFont font = subjectFont();
        const QFontMetricsF metrics(font);
        const double room = g.leadingWing.right() - (left + 23);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // drawText takes a baseline: going up half the line height from the middle and down by the
        // ascent centres the line.
        painter.drawText(QPointF(left + 23, middle - metrics.height() / 2 + metrics.ascent()),
                         metrics.elidedText(*subject, Qt::ElideRight, std::max(0.0, room)));
    }
    painter.restore();

    painter.save();
    painter.setClipRect(g.trailingWing, Qt::IntersectClip);
    const QColor soft = QColor::fromRgbF(1, 1, 1, 0.82f);
    if (expanded) {
        SymbolImage::paint(painter, muted ? QStringLiteral("bell.slash") : QStringLiteral("bell"), g.muteButton, soft);
        SymbolImage::paint(painter, QStringLiteral("gearshape"), g.settingsButton, soft);
        if (updateAvailable) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0.0f, 0.478f, 1.0f));
            // The centre lies 2 to the right of the button and level with its top edge, so the dot
            // juts out 5 sideways and 3 upwards.
            painter.drawEllipse(QPointF(g.settingsButton.right() + 5 - 3, g.settingsButton.top() - 3 + 3), 3, 3);
        }
    } else if (const auto label = trailingLabel(sessionCount, waitingCount(rows), detail)) {
        const QFont font = labelFont();
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(*label);
        painter.setFont(font);
        painter.setPen(soft);
        painter.drawText(QPointF(g.trailingWing.right() - region.padding - width,
                                 middle - metrics.height() / 2 + metrics.ascent()),
                         *label);
    }
    painter.restore();
    painter.restore();
}

bool NotchSurface::click(const QSizeF& area, double openness, const QPointF& point) const
{
    if (openness < 0.5)
        return false;
    const Geometry g = geometry(area, openness);
    // The target grows by 4 on each side, to 24 by 24. With 9 between the buttons the two targets
    // stay 1 apart, so they cannot both match.
    if (expanded && g.muteButton.adjusted(-4, -4, 4, 4).contains(point)) {
        if (onToggleMute)
            onToggleMute();
        // The click counts as handled even when no callback is set.
        return true;
    }
    if (expanded && g.settingsButton.adjusted(-4, -4, 4, 4).contains(point)) {
        if (onOpenSettings)
            onOpenSettings();
        return true;
    }
    if (!g.panel.contains(point))
        return false;
    const NotchPanelContent content = panel();
    const auto hit = content.hitAt(content.layout(g.panel.width()), point - g.panel.topLeft());
    if (!hit)
        return false;
    switch (hit->kind) {
    case NotchPanelContent::Hit::Kind::row:
        if (onSelect)
            onSelect(rows.at(hit->index));
        break;
    case NotchPanelContent::Hit::Kind::activity:
        if (onSelectActivity)
            onSelectActivity(activity.at(hit->index));
        break;
    case NotchPanelContent::Hit::Kind::answer: {
        // For an answer, index points at the agent's item and key names the answer. The prompt
        // goes along so that the receiver knows which one the row was showing.
        const NotchActivityItem& item = activity.at(hit->index);
        if (onAnswer)
            onAnswer(item.id, hit->key, item.prompt());
        break;
    }
    }
    return true;
}

QString NotchSurface::toolTip(const QSizeF& area, double openness, const QPointF& point) const
{
    if (openness < 0.5 || !expanded)
        return {};
    const Geometry g = geometry(area, openness);
    if (g.muteButton.contains(point))
        return muted ? QStringLiteral("Unmute notifications") : QStringLiteral("Mute notifications");
    if (g.settingsButton.contains(point))
        return updateAvailable ? QStringLiteral("An update is available") : QStringLiteral("Notification settings");
    if (g.panel.contains(point)) {
        const NotchPanelContent content = panel();
        const auto hit = content.hitAt(content.layout(g.panel.width()), point - g.panel.topLeft());
        if (hit && hit->kind == NotchPanelContent::Hit::Kind::answer) {
            // The key from the hit leads back to the answer's label; without a match the tooltip
            // stays empty.
            for (const auto& answer : activity.at(hit->index).answers) {
                if (answer.key == hit->key)
                    return answer.label;
            }
        }
    }
    return {};
}

} // namespace orlo
