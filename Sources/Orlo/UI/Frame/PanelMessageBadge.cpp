/*
 * Turns a panel's message count and held flag into a header badge, and its messages into a popup
 * list. The presentation functions compute labels, rows and ages from their arguments alone, so
 * the widget just places the results. refresh() reads the shared context and decides whether the
 * badge shows. openPopup() loads the messages afresh, builds a new popup and keeps its rows in
 * m_list, which activateRow() indexes later. The context is a plain pointer: its owner must keep
 * it alive while the badge holds it and call refresh() after changing it.
 */
#include "Orlo/UI/Frame/PanelMessageBadge.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orlo {

namespace PanelMessageBadgePresentation {

std::optional<Rendering> make(std::optional<int> count, bool held)
{
    // A missing count and a count below 1 both give no rendering, which makes the badge hide; a
    // held panel without messages therefore shows no held note.
    if (!count || *count < 1)
        return std::nullopt;
    Rendering rendering{QStringLiteral("⇄ %1").arg(*count), std::nullopt};
    if (held)
        rendering.heldNote = QStringLiteral("Orlo stopped waking this panel after %1 messages — type in it to resume.").arg(5);
    return rendering;
}

QString accessibilityLabel(int count)
{
    return count == 1 ? QStringLiteral("1 agent message") : QStringLiteral("%1 agent messages").arg(count);
}

QString firstLine(const QString& body)
{
    // Takes CR LF as one break, then the single-character breaks, including the Unicode next-line,
    // line and paragraph separators.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\v\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QString first;
    // A line of spaces counts as non-empty: "\n  \nhello" yields the two spaces, which trim to an
    // empty string.
    for (const QString& line : body.split(breaks))
        if (!line.isEmpty()) {
            first = line;
            break;
        }
    qsizetype start = 0;
    qsizetype end = first.size();
    while (start < end && (first[start] == ' ' || first[start] == '\t'))
        ++start;
    while (end > start && (first[end - 1] == ' ' || first[end - 1] == '\t'))
        --end;
    first = first.mid(start, end - start);
    // A line of exactly 120 stays whole; one of 121 becomes 120 plus the ellipsis.
    if (first.size() > 120)
        first = first.left(120) + QStringLiteral("…");
    return first;
}

QList<Row> rows(const QList<PanelMessage>& messages, const QString& viewer, const QHash<QString, QString>& titles)
{
    // A panel without a known title is labelled by the first 8 characters of its id.
    const auto label = [&titles](const QString& id) { return titles.contains(id) ? titles.value(id) : id.left(8); };
    QList<Row> out;
    out.reserve(messages.size());
    for (const PanelMessage& message : messages) {
        // Starts as a message from Orlo itself, with no other panel; such a row is listed but
        // cannot be clicked.
        Row row{message.id, false, std::nullopt, QStringLiteral("Orlo"), firstLine(message.body), message.sentAt};
        if (message.kind == PanelMessage::Kind::agent && message.senderPanelId) {
            row.outgoing = *message.senderPanelId == viewer;
            // The other end is the recipient when the viewer sent the message, else the sender.
            row.otherPanelId = row.outgoing ? message.recipientPanelId : *message.senderPanelId;
            row.otherLabel = label(*row.otherPanelId);
        }
        out.append(row);
    }
    return out;
}

List list(const QList<PanelMessage>& messages, const QString& viewer, const QHash<QString, QString>& titles)
{
    // Relies on the messages coming newest first. With 11 messages, 8 become rows, hidden is 3 and
    // the note reads "3 older messages not shown"; with 8 or fewer there is no note.
    List result{rows(messages.mid(0, 8), viewer, titles), std::nullopt};
    const qsizetype hidden = messages.size() - result.rows.size();
    if (hidden == 1)
        result.olderNote = QStringLiteral("1 older message not shown");
    else if (hidden > 1)
        result.olderNote = QStringLiteral("%1 older messages not shown").arg(hidden);
    return result;
}

QString ago(const QDateTime& date, const QDateTime& now)
{
    // Capping the date at now gives a future time 0 seconds, shown as "now".
    const qint64 seconds = std::max<qint64>(0, std::min(date, now).secsTo(now));
    const auto unit = [](qint64 n, const char* one, const char* many) {
        return QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (seconds < 60)
        return seconds == 0 ? QStringLiteral("now") : unit(seconds, "second", "seconds");
    // Each division rounds down: 3599 seconds is "59 minutes ago" and 3600 is "1 hour ago".
    if (seconds < 3600)
        return unit(seconds / 60, "minute", "minutes");
    if (seconds < 86400)
        return unit(seconds / 3600, "hour", "hours");
    if (seconds < 7 * 86400)
        return unit(seconds / 86400, "day", "days");
    return unit(seconds / (7 * 86400), "week", "weeks");
}

} // namespace PanelMessageBadgePresentation

PanelMessageBadge::PanelMessageBadge(QString panelId, QWidget* parent) : QToolButton(parent), m_panelId(std::move(panelId))
{
    setAutoRaise(true);
    setToolTip(QStringLiteral("Messages between this agent and others"));
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(11);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    PaletteTone::follow(this, QPalette::ButtonText, ChromeColours::secondary);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_popup && m_popup->isVisible())
            m_popup->close();
        else
            openPopup();
    });
    // There is no context yet, so the badge stays hidden until refresh() finds a count.
    hide();
}

PanelMessageBadge::~PanelMessageBadge()
{
    // The popup has no parent to delete it. The QPointer is null if no popup was built, and
    // deleting null does nothing.
    delete m_popup;
}

void PanelMessageBadge::setContext(const PanelMessagingContext* context)
{
    m_context = context;
    refresh();
}

void PanelMessageBadge::refresh()
{
    std::optional<int> count;
    bool held = false;
    if (m_context) {
        if (const auto it = m_context->traffic.constFind(m_panelId); it != m_context->traffic.cend())
            count = *it;
        held = m_context->held.contains(m_panelId);
    }
    const auto rendering = PanelMessageBadgePresentation::make(count, held);
    // The label contains the count, so a changed count always gets past this check.
    if (rendering == m_rendering)
        return;
    m_rendering = rendering;
    if (!m_rendering) {
        hide();
        return;
    }
    setText(m_rendering->label);
    // count is set here, because make() returns a rendering only for a count of 1 or more.
    setAccessibleName(PanelMessageBadgePresentation::accessibilityLabel(*count));
    show();
}

void PanelMessageBadge::openPopup()
{
    // buildPopup() dereferences m_rendering, so it must not run without one.
    if (!m_rendering)
        return;
    buildPopup();
    // Centres the popup under the badge: with a badge 60 wide and a popup 320 wide, x is 30 - 160
    // = -130. The popup must be built first, as its width is needed.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - m_popup->width() / 2, height()));
    m_popup->move(below);
    m_popup->show();
}

void PanelMessageBadge::buildPopup()
{
    delete m_popup;
    m_popup = new QFrame(nullptr, Qt::Popup);
    // Closing just hides the popup; it lives until the next build or the badge's destruction.
    m_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setFixedWidth(320);
    auto* column = new QVBoxLayout(m_popup);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    const auto caption = [this](const QString& text, int pixels, qreal alpha) {
        QLabel* label = PlainText::label(text, m_popup);
        QFont font = label->font();
        font.setPixelSize(pixels);
        label->setFont(font);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, ChromeColours::withAlpha(ChromeColours::primary(p), alpha));
        label->setPalette(p);
        return label;
    };
    const auto divider = [this] {
        auto* line = new QFrame(m_popup);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        return line;
    };
    if (m_rendering->heldNote) {
        QLabel* note = caption(*m_rendering->heldNote, 11, 0.6);
        note->setWordWrap(true);
        note->setContentsMargins(10, 10, 10, 10);
        column->addWidget(note);
        column->addWidget(divider());
    }
    PanelMessagingContext::Loaded loaded;
    if (m_context && m_context->load)
        loaded = m_context->load(m_panelId);
    // Must be the same list the buttons are made from, since each button passes its index to
    // activateRow().
    m_list = PanelMessageBadgePresentation::list(loaded.messages, m_panelId, loaded.titles);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < m_list.rows.size(); ++i) {
        const auto& row = m_list.rows[i];
        auto* button = new QPushButton(m_popup);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("messageRow"));
        button->setEnabled(row.otherPanelId.has_value());
        auto* lines = new QVBoxLayout(button);
        lines->setContentsMargins(10, 6, 10, 6);
        lines->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(caption(row.outgoing ? QStringLiteral("→") : QStringLiteral("←"), 12, 0.6));
        QLabel* other = caption(row.otherLabel, 12, 1.0);
        QFont medium = other->font();
        medium.setWeight(QFont::Medium);
        other->setFont(medium);
        top->addWidget(other);
        top->addStretch(1);
        top->addWidget(caption(PanelMessageBadgePresentation::ago(row.sentAt, now), 10, 0.6));
        lines->addLayout(top);
        lines->addWidget(caption(row.firstLine, 12, 0.6));
        // A push button sizes itself by its own text, which is empty here, so the height has to
        // come from the inner layout.
        button->setMinimumHeight(lines->sizeHint().height());
        connect(button, &QPushButton::clicked, this, [this, i] { activateRow(i); });
        column->addWidget(button);
    }
    if (m_list.olderNote) {
        column->addWidget(divider());
        QLabel* note = caption(*m_list.olderNote, 10, 0.38);
        note->setContentsMargins(10, 6, 10, 6);
        column->addWidget(note);
    }
    m_popup->adjustSize();
}

bool PanelMessageBadge::activateRow(int index)
{
    if (index < 0 || index >= m_list.rows.size() || !m_list.rows[index].otherPanelId)
        return false;
    // Copied first, so the id does not depend on m_list once the popup closes and show() runs.
    const QString other = *m_list.rows[index].otherPanelId;
    if (m_popup)
        m_popup->close();
    if (m_context && m_context->show)
        m_context->show(other);
    return true;
}

} // namespace orlo
