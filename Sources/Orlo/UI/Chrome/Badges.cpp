/*
 * Paints two small status labels: one with a session's model and remaining context, the other with
 * an account's usage as a bar and a percentage. The first holds a finished text that is replaced
 * through setEntry. The second keeps no figures; it reads the shared usage cache whenever it is
 * measured, painted or refreshed, and the cache's changed signal triggers the refresh. It is
 * registered with the cache only while shown, under the agent and configuration directory it
 * stands for. In both, sizeHint and paintEvent must use the same fonts and distances, or the
 * content is cut off.
 */
#include "Orlo/UI/Chrome/Badges.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HoverTip.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace orlo {

namespace {

QFont caption(qreal pixels)
{
    QFont font;
    font.setPixelSize(int(pixels));
    return font;
}

constexpr qreal barHeight = 4;
constexpr qreal rowSpacing = 5;
// Serves as the font size of the usage figure and as the side of the square mark drawn after it.
constexpr qreal caption2 = 10;

} // namespace

// Stays hidden until setEntry brings an entry that yields a text.
ContextBadge::ContextBadge(QWidget* parent)
    : QWidget(parent)
{
    setVisible(false);
}

// Needs both the model's name and the remaining share; if either is missing there is no text at
// all. The number is returned beside the text so that textColour need not parse it.
std::optional<ContextBadge::Text> ContextBadge::text(const SessionContextStore::Entry& entry)
{
    const std::optional<QString> name = entry.displayModel();
    const std::optional<int> remaining = entry.contextRemaining();
    if (!name || !remaining)
        return std::nullopt;
    return Text{*name + QStringLiteral(" \u00B7 ") + QString::number(*remaining) + QStringLiteral("% left"), *remaining};
}

void ContextBadge::setEntry(const std::optional<SessionContextStore::Entry>& entry)
{
    const std::optional<Text> next = entry ? text(*entry) : std::nullopt;
    // An equal text, or none before and after, costs no new layout or repaint.
    if (next == m_text)
        return;
    m_text = next;
    setVisible(m_text.has_value());
    // The width depends on the text, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

QColor ContextBadge::textColour() const
{
    // 19 percent or less left turns the text orange; at 20 it still has the secondary colour.
    return m_text && m_text->remaining <= 19 ? ChromeColours::orange() : ChromeColours::secondary(palette());
}

QSize ContextBadge::sizeHint() const
{
    if (!m_text)
        return {0, 0};
    const QFontMetricsF metrics(caption(11));
    // Rounds up and adds one, so fractions do not cut the last character: a text 80.2 wide asks
    // for 82.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text->text))) + 1, int(std::ceil(metrics.height())));
}

void ContextBadge::paintEvent(QPaintEvent*)
{
    if (!m_text)
        return;
    QPainter painter(this);
    painter.setFont(caption(11));
    painter.setPen(textColour());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, m_text->text);
}

// Does not register with the cache yet, as the badge is not visible; showEvent does that.
UsageBadge::UsageBadge(AgentID agent, std::optional<QString> configDir, bool compact, UsageSnapshotCache& usage,
                       QWidget* parent)
    : QWidget(parent)
    , m_agent(agent)
    , m_configDir(std::move(configDir))
    , m_compact(compact)
    , m_usage(&usage)
{
    connect(&usage, &UsageSnapshotCache::changed, this, &UsageBadge::refresh);
    refresh();
}

UsageBadge::~UsageBadge()
{
    // By the time QWidget's destructor runs, this class's hideEvent can no longer be reached, so a
    // registration still held is given back here.
    setRegistered(false);
}

// Keeps the calls to the cache in pairs: asking for the state already held does nothing, so
// repeated show or hide events cannot register or unregister twice.
void UsageBadge::setRegistered(bool registered)
{
    if (registered == m_registered || !m_usage)
        return;
    m_registered = registered;
    if (registered)
        m_usage->registerBadge(m_agent, m_configDir);
    else
        m_usage->unregisterBadge(m_agent, m_configDir);
}

void UsageBadge::setAccount(AgentID agent, std::optional<QString> configDir)
{
    if (agent == m_agent && configDir == m_configDir)
        return;
    // The order matters, since setRegistered passes the current agent and directory. The old
    // account is unregistered before they change, and the new one registered after. A hidden badge
    // had no registration, so both calls do nothing for it.
    const bool registered = m_registered;
    setRegistered(false);
    m_agent = agent;
    m_configDir = std::move(configDir);
    setRegistered(registered);
    refresh();
}

void UsageBadge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setRegistered(true);
}

void UsageBadge::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    setRegistered(false);
}

// Empty when the cache has no snapshot for the account or the snapshot has no headline; sizeHint
// and paintEvent then leave the badge without size and content.
std::optional<UsageSnapshot::Window> UsageBadge::shownWindow() const
{
    if (!m_usage)
        return std::nullopt;
    const std::optional<UsageSnapshot> snapshot = m_usage->snapshot(m_agent, m_configDir);
    return snapshot ? snapshot->headline() : std::nullopt;
}

bool UsageBadge::capReached() const
{
    const std::optional<UsageSnapshot> snapshot = m_usage ? m_usage->snapshot(m_agent, m_configDir) : std::nullopt;
    return snapshot && snapshot->extraUsage && snapshot->extraUsage->isOverCap();
}

// Goes by whole percentages: 74 is secondary, 75 to 89 orange, 90 and above red.
QColor UsageBadge::colour(qint64 utilization, const QPalette& palette)
{
    if (utilization > 89)
        return ChromeColours::red();
    if (utilization > 74)
        return ChromeColours::orange();
    return ChromeColours::secondary(palette);
}

// Minutes and days are cut to whole numbers, hours keep one decimal: 90 seconds give "1m ago",
// 5400 give "1.5h ago" and 172800 give "2d ago". A negative age, from a fetch time ahead of the
// clock, also reads "just now".
QString UsageBadge::ageDescription(double seconds)
{
    if (seconds < 90)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(qint64(seconds / 60)) + QStringLiteral("m ago");
    if (seconds < 86400)
        return QString::asprintf("%.1fh ago", seconds / 3600);
    return QString::number(qint64(seconds / 86400)) + QStringLiteral("d ago");
}

// Puts one line for each part the snapshot has. The current time is passed in, so the result
// depends on no clock read here. "Never refreshed" appears only when there is neither a fetch time
// nor credits.
QString UsageBadge::tooltip(const UsageSnapshot& snapshot, const QDateTime& now)
{
    QStringList lines;
    const auto windowLine = [&](const QString& label, const UsageSnapshot::Window& window) {
        QString line = label + QString::number(window.utilization) + QStringLiteral("% used");
        // The reset time is turned into local time and written with the system's locale; a window
        // without one ends after the percentage.
        if (window.resetsAt)
            line += QStringLiteral(" \u00B7 resets ")
                    + QLocale::system().toString(window.resetsAt->toLocalTime(), QStringLiteral("d MMM HH:mm"));
        lines.append(line);
    };
    if (snapshot.sevenDay)
        windowLine(QStringLiteral("Weekly: "), *snapshot.sevenDay);
    if (snapshot.fiveHour)
        windowLine(QStringLiteral("5-hour: "), *snapshot.fiveHour);
    if (snapshot.extraUsage) {
        QString line = QStringLiteral("Extra usage: ") + snapshot.extraUsage->usedDescription() + QStringLiteral(" of ")
                       + snapshot.extraUsage->limitDescription();
        if (snapshot.extraUsage->isOverCap())
            line += QStringLiteral(" — cap reached");
        lines.append(line);
    }
    if (snapshot.fetchedAt)
        lines.append(QStringLiteral("As of ") + ageDescription(double(snapshot.fetchedAt->msecsTo(now)) / 1000.0));
    else if (!snapshot.credits)
        lines.append(QStringLiteral("Never refreshed"));
    if (snapshot.credits)
        lines.append(snapshot.credits->isUnlimited ? QStringLiteral("Credits: unlimited")
                                                   : QStringLiteral("Credits: ") + snapshot.credits->balance);
    return lines.join(QLatin1Char('\n'));
}

void UsageBadge::refresh()
{
    const std::optional<UsageSnapshot> snapshot = m_usage ? m_usage->snapshot(m_agent, m_configDir) : std::nullopt;
    // The tip needs a headline, as the badge's visible content does; otherwise an empty text is
    // passed.
    nativeHelp(this, snapshot && snapshot->headline() ? tooltip(*snapshot, QDateTime::currentDateTimeUtc()) : QString());
    updateGeometry();
    update();
}

QSize UsageBadge::sizeHint() const
{
    const std::optional<UsageSnapshot::Window> window = shownWindow();
    if (!window)
        return {0, 0};
    const QFontMetricsF metrics(caption(caption2));
    // Bar, gap and figure in the order paintEvent draws them. A compact badge whose figure is 20
    // wide gives 26 + 5 + 20 = 51; a reached cap adds 5 + 10 for the mark, and the final one makes
    // it 67.
    qreal width = (m_compact ? 26 : 40) + rowSpacing + metrics.horizontalAdvance(QString::number(window->utilization) + "%");
    if (capReached())
        width += rowSpacing + caption2;
    return QSize(int(std::ceil(width)) + 1, int(std::ceil(std::max(metrics.height(), caption2))));
}

void UsageBadge::paintEvent(QPaintEvent*)
{
    const std::optional<UsageSnapshot::Window> window = shownWindow();
    if (!window)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = colour(window->utilization, palette());
    const qreal barWidth = m_compact ? 26 : 40;
    const qreal middle = height() / 2.0;
    const QRectF track(0, middle - barHeight / 2, barWidth, barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.18 * 0.6));
    painter.drawRoundedRect(track, barHeight / 2, barHeight / 2);
    // The bar stops at full while the figure does not: a utilization of 130 fills the track and
    // still reads "130%".
    const qreal fraction = std::clamp(double(window->utilization) / 100.0, 0.0, 1.0);
    if (fraction > 0) {
        painter.setBrush(tone);
        // The filled part starts at the track's left edge; 50 percent of the 40-wide bar covers
        // 20.
        painter.drawRoundedRect(QRectF(track.left(), track.top(), barWidth * fraction, barHeight), barHeight / 2,
                                barHeight / 2);
    }
    painter.setFont(caption(caption2));
    painter.setPen(tone);
    const QString figure = QString::number(window->utilization) + QStringLiteral("%");
    const qreal textX = barWidth + rowSpacing;
    const qreal textWidth = QFontMetricsF(painter.font()).horizontalAdvance(figure);
    painter.drawText(QRectF(textX, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, figure);
    // The mark follows the measured figure, in the room sizeHint added under the same condition.
    if (capReached())
        SymbolImage::paint(painter, QStringLiteral("exclamationmark.circle.fill"),
                           QRectF(textX + textWidth + rowSpacing, middle - caption2 / 2, caption2, caption2),
                           ChromeColours::orange());
}

} // namespace orlo
