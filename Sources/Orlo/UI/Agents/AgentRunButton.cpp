/*
 * Paints a small accent-coloured button and the popover rows it offers, and routes a click to the
 * run callback. A click goes through clicked_, which either calls pick directly or builds a
 * popover whose rows call pick with their own agent. The agent list also decides whether the
 * chevron is drawn, so sizeHint and paintEvent both depend on it. The popover is held through a
 * QPointer, because it deletes itself when closed.
 */
#include "Orlo/UI/Agents/AgentRunButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloCore/Agents/AgentRegistry.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Works on a copy of the base font, so the family and other traits carry over and the widget's own
// font stays as it was.
QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Maps a descriptor's tint name to a colour. A name that is neither "orange" nor "teal" falls back
// to the palette's secondary colour, so an unknown tint still paints.
QColor tintOf(const QString& name, const QPalette& palette)
{
    if (name == QLatin1String("orange"))
        return ChromeColours::orange();
    if (name == QLatin1String("teal"))
        return QColor::fromRgbF(0.19f, 0.69f, 0.78f);
    return ChromeColours::secondary(palette);
}

} // namespace

QList<AgentID> AgentChoices::available(const QHash<AgentID, bool>& availability)
{
    QList<AgentID> kept;
    for (AgentID id : allAgentIDs()) {
        // An agent absent from the hash counts as available; only an explicit false drops it. With
        // an empty hash the whole list is kept.
        if (availability.value(id, true))
            kept.append(id);
    }
    if (kept.isEmpty())
        kept.append(AgentID::claudeCode);
    return kept;
}

AgentChoiceRow::AgentChoiceRow(AgentID agent, QWidget* parent) : QAbstractButton(parent), m_agent(agent)
{
    setText(AgentRegistry::descriptor(agent).displayName);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AgentChoiceRow::sizeHint() const
{
    // The width equals the popover's fixed 196. The 12 added to the text height is the 6 pixel
    // inset paintEvent takes at top and bottom.
    return {196, QFontMetrics(sized(font(), 12.5)).height() + 12};
}

void AgentChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    if (m_hovering)
        painter.fillRect(rect(), ChromeColours::withAlpha(ChromeColours::primary(p), 0.06));
    const AgentDescriptor& descriptor = AgentRegistry::descriptor(m_agent);
    const QRectF area = QRectF(rect()).adjusted(12, 6, -12, -6);
    // The 14 pixel symbol sits 2 pixels into the inset area and is centred by starting 7 above the
    // middle. The name starts 27 in, so in widget coordinates the symbol begins at x = 14 and the
    // text at x = 39.
    SymbolImage::paint(painter, descriptor.symbolName, QRectF(area.left() + 2, area.center().y() - 7, 14, 14),
                       tintOf(descriptor.tintName, p));
    painter.setFont(sized(font(), 12.5));
    painter.setPen(ChromeColours::primary(p));
    painter.drawText(area.adjusted(18 + 9, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, descriptor.displayName);
}

void AgentChoiceRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void AgentChoiceRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

AgentRunButton::AgentRunButton(const QString& title, QList<AgentID> agents, QColor accent, std::function<void(AgentID)> run,
                               QWidget* parent)
    : QAbstractButton(parent)
    , m_agents(std::move(agents))
    , m_accent(std::move(accent))
    , m_run(std::move(run))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &AgentRunButton::clicked_);
}

void AgentRunButton::setAgents(QList<AgentID> agents)
{
    m_agents = std::move(agents);
    // Going from one agent to two adds the chevron and 13 pixels of width, so the layout has to
    // ask for the size again as well as repaint.
    updateGeometry();
    update();
}

QList<AgentChoiceRow*> AgentRunButton::choiceRows() const
{
    // The QPointer turns null once the popover is destroyed, so this gives an empty list then. The
    // rows are direct children of the popover, created in the order of the agents.
    return m_popover ? m_popover->findChildren<AgentChoiceRow*>() : QList<AgentChoiceRow*>();
}

QSize AgentRunButton::sizeHint() const
{
    const QFontMetrics metrics(sized(font(), 11, QFont::Medium));
    // These widths mirror paintEvent: 10 of padding on either side of the text, then a gap of 5
    // and a chevron of 8. Change both together, or the chevron is cut off.
    int width = 10 + metrics.horizontalAdvance(text()) + 10;
    if (showsChevron())
        width += 5 + 8;
    return {width, metrics.height() + 10};
}

void AgentRunButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool disabled = !isEnabled();
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel outline on the pixel row, which keeps it sharp
    // and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, ChromeColours::withAlpha(m_accent, disabled ? 0.06 : 0.16));
    painter.setPen(QPen(ChromeColours::withAlpha(m_accent, disabled ? 0.15 : 0.45), 1));
    painter.drawPath(shape);
    const QColor ink = disabled ? ChromeColours::tertiary(palette()) : m_accent;
    painter.setPen(ink);
    const QFont font = sized(this->font(), 11, QFont::Medium);
    painter.setFont(font);
    const QRectF area = QRectF(rect()).adjusted(10, 5, -10, -5);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsChevron()) {
        const qreal left = area.left() + QFontMetricsF(font).horizontalAdvance(text()) + 5;
        // The chevron takes 80% of the ink's own alpha, so an ink at 0.5 gives 0.4 and a
        // translucent accent is not made stronger.
        SymbolImage::paint(painter, QStringLiteral("chevron.down"), QRectF(left, area.center().y() - 4, 8, 8),
                           ChromeColours::withAlpha(ink, 0.8 * ink.alphaF()));
    }
}

void AgentRunButton::clicked_()
{
    if (!isEnabled())
        return;
    if (m_agents.isEmpty()) {
        pick(AgentID::claudeCode);
        return;
    }
    if (m_agents.size() == 1) {
        pick(m_agents.first());
        return;
    }
    // Deletes at once a popover that is still around, including one that was closed and awaits its
    // deferred deletion. Deleting null does nothing, and the QPointer clears itself.
    delete m_popover;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(196);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto* header = new QLabel(QStringLiteral("Run with"), popover);
    QFont mono = sized(font(), 9.5, QFont::Medium);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    header->setFont(mono);
    PaletteTone::follow(header, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::tertiary(p); });
    header->setContentsMargins(12, 10, 12, 6);
    column->addWidget(header);
    for (AgentID agent : std::as_const(m_agents)) {
        auto* row = new AgentChoiceRow(agent, popover);
        // The agent is captured by value because the loop variable is gone by the time a row is
        // clicked.
        connect(row, &QAbstractButton::clicked, this, [this, agent] { pick(agent); });
        column->addWidget(row);
    }
    m_popover = popover;
    popover->adjustSize();
    // A popup is a window of its own, so its position is in screen coordinates: the button's lower
    // left corner. The size is settled before it is moved and shown.
    popover->move(mapToGlobal(QPoint(0, height())));
    popover->show();
}

void AgentRunButton::pick(AgentID agent)
{
    // Closing comes before the callback, so the popover is already hidden if the run opens
    // something else. Delete-on-close defers the deletion to the event loop, so the row whose
    // click is being handled outlives this call. With one agent or none there may be no popover.
    if (m_popover)
        m_popover->close();
    // Calling an empty std::function would throw, so a button without a callback does nothing
    // here.
    if (m_run)
        m_run(agent);
}

} // namespace orlo
