/*
 * Shows a panel that isn't running and starts it again on request. refresh() gathers the session's
 * facts, decides through planIsResume() whether the panel can resume, and sets the labels and
 * buttons from that; it runs on a new panel, on show, on a palette change and when the source
 * reports facts for this session. Between refreshes a timer renews only the age in the "left off"
 * line. startAgain() and startFresh() hand the work to the workspace and show its error, if there
 * is one.
 */
#include "Orlo/UI/Frame/DormantPanelView.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Frame/FrameGlyphs.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/LaunchFailureText.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Makes a centred label whose text colour follows the palette at the given alpha.
QLabel* label(QWidget* parent, int pixels, qreal alpha, bool medium = false)
{
    auto* l = new QLabel(parent);
    QFont font = l->font();
    font.setPixelSize(pixels);
    if (medium)
        font.setWeight(QFont::Medium);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    PaletteTone::followText(l, QPalette::WindowText, alpha);
    return l;
}

} // namespace

// Both services and source are kept without ownership and must outlive the view; source may be
// null, and then no summary is shown.
DormantPanelView::DormantPanelView(const FrameServices& services, DormantSummarySource* source, QWidget* parent)
    : QWidget(parent), m_services(services), m_source(source)
{
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    // Room for the symbol, painted in paintEvent.
    column->addSpacing(34);
    // This label has to stay the third item of the column, after the stretch and the spacing,
    // because paintEvent() looks it up by index 2 to place the symbol.
    QLabel* notice = label(this, 13, 0.6);
    notice->setText(QStringLiteral("This panel isn't running"));
    column->addWidget(notice, 0, Qt::AlignHCenter);
    m_opening = label(this, 13, 1.0, true);
    m_opening->setMaximumWidth(520);
    m_opening->setContentsMargins(24, 0, 24, 0);
    column->addWidget(m_opening, 0, Qt::AlignHCenter);
    m_leftOff = label(this, 11, 0.6);
    m_leftOff->setMaximumWidth(520);
    m_leftOff->setTextFormat(Qt::RichText);
    column->addWidget(m_leftOff, 0, Qt::AlignHCenter);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("prominent"));
    column->addWidget(m_primary, 0, Qt::AlignHCenter);
    m_fresh = new QPushButton(QStringLiteral("Start new session"), this);
    m_fresh->setFlat(true);
    m_fresh->setToolTip(QStringLiteral("Leave this conversation in History and start clean"));
    column->addWidget(m_fresh, 0, Qt::AlignHCenter);
    m_error = label(this, 11, 1.0);
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(420);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, ChromeColours::red());
    m_error->setPalette(red);
    m_error->hide();
    column->addWidget(m_error, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_ageTicker.setInterval(1000);
    // Only the age changes with time, so a tick rewrites that one line and doesn't read the facts
    // again.
    connect(&m_ageTicker, &QTimer::timeout, this, [this] {
        if (m_summary && isVisible())
            showLeftOff();
    });
    connect(m_primary, &QPushButton::clicked, this, &DormantPanelView::startAgain);
    connect(m_fresh, &QPushButton::clicked, this, &DormantPanelView::startFresh);
    if (m_source)
        connect(m_source, &DormantSummarySource::ready, this, [this](const QString& sessionId) {
            // Answers for other sessions are ignored. One that arrives while the view is hidden
            // can be skipped, because showEvent() refreshes anyway.
            if (m_panel.sessionId == sessionId && isVisibleTo(parentWidget()))
                refresh();
        });
}

void DormantPanelView::setPanel(const Panel& panel)
{
    if (panel == m_panel)
        return;
    // An error belongs to the panel whose start failed. It is cleared for a different panel but
    // survives a change to the same one.
    const bool other = panel.id != m_panel.id;
    m_panel = panel;
    if (other)
        showError(std::nullopt);
    refresh();
}

// Decides between resuming and starting anew, cheapest answers first. Panels other than agents
// never resume, nor do those whose launch override doesn't wrap the agent's own binary.
bool DormantPanelView::planIsResume(const std::optional<DormantSummarySource::Facts>& facts)
{
    if (m_panel.kind != PanelKind::agent)
        return false;
    const AgentDescriptor& agent = AgentRegistry::descriptor(m_panel.agentId);
    if (m_panel.launchOverride && !PanelWakePlan::overrideWrapsAgentBinary(*m_panel.launchOverride, agent))
        return false;
    // The session's record was read off the main thread: it exists, so the
    // wake resumes it. Without one the controller's plan decides (it may find
    // a session the agent started).
    if (m_panel.sessionId && facts && facts->record)
        return true;
    if (m_panel.sessionId && !facts)
        return false; // asked; the answer redraws
    return m_services.workspace && m_services.workspace->wakePlan(m_panel).isResume();
}

// Works out everything anew from the current panel. A summary needs both a resume plan and a
// session record, so a resume that only the controller's plan found gets the button but no
// summary.
void DormantPanelView::refresh()
{
    std::optional<DormantSummarySource::Facts> facts;
    if (m_panel.kind == PanelKind::agent && m_panel.sessionId && m_source)
        facts = m_source->facts(*m_panel.sessionId);
    // Has to come before the summary and the button texts, which both depend on m_isResume.
    m_isResume = planIsResume(facts);
    m_summary.reset();
    if (m_isResume && facts && facts->record) {
        std::optional<ThreadNextRecord> next;
        if (m_services.intentModel)
            next = m_services.intentModel->latestNext(*m_panel.sessionId);
        m_summary = DormantSummary::make(facts->lastActivityAt(), facts->scrape, next, facts->card);
    }
    m_opening->setVisible(m_summary && m_summary->opening);
    m_leftOff->setVisible(m_summary.has_value());
    if (m_summary) {
        const QString opening = m_summary->opening.value_or(QString());
        // 472 is the label's maximum width of 520 less its two side margins of 24, so the elided
        // line fits without being clipped.
        PlainText::setText(m_opening, m_opening->fontMetrics().elidedText(OutsideText::line(opening), Qt::ElideRight, 472));
        showLeftOff();
    }
    // The timer runs only while there is an age to keep current.
    if (m_summary)
        m_ageTicker.start();
    else
        m_ageTicker.stop();
    if (m_panel.kind == PanelKind::shell)
        m_primary->setText(QStringLiteral("Start shell"));
    else
        m_primary->setText(m_isResume ? QStringLiteral("Resume session") : QStringLiteral("Start new session"));
    m_fresh->setVisible(m_isResume);
}

// Builds the line as rich text to have two tones in one label. Every piece of text passes through
// PlainText::inRichText, so markup in a session's own words isn't taken as formatting.
void DormantPanelView::showLeftOff()
{
    if (!m_summary)
        return;
    const QString when = PanelMessageBadgePresentation::ago(m_summary->lastActivityAt, m_services.clock.now());
    const QString faint = QStringLiteral("<span style='color:rgba(%1,%2,%3,38%)'>%4</span>");
    const QColor primary = ChromeColours::primary(palette());
    const auto tertiary = [&](const QString& text) {
        // The text goes in last: a "%1" inside it would otherwise be replaced by one of the colour
        // numbers.
        return faint.arg(primary.red()).arg(primary.green()).arg(primary.blue()).arg(PlainText::inRichText(text));
    };
    const QString text = m_summary->leftOff ? tertiary(QStringLiteral("left off:")) + QStringLiteral(" ")
                                                  + PlainText::inRichText(*m_summary->leftOff) + QStringLiteral(" ") + tertiary(when)
                                            : tertiary(when);
    // The age often reads the same from one tick to the next, and skipping the equal text spares
    // the label a new layout.
    if (m_leftOff->text() != text)
        m_leftOff->setText(text);
}

QString DormantPanelView::leftOffText() const { return m_leftOff->text(); }

QStringList DormantPanelView::summaryTexts() const
{
    QStringList out;
    if (m_summary) {
        out << m_summary->opening.value_or(QString());
        out << m_summary->leftOff.value_or(QString());
    }
    return out;
}

// An empty optional hides the line, which is how a successful start clears an earlier failure.
void DormantPanelView::showError(const std::optional<QString>& text)
{
    PlainText::setText(m_error, text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

// Asks whether the label is hidden within this view, so the text is reported even while the view
// itself is off screen.
QString DormantPanelView::errorText() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }

void DormantPanelView::startAgain()
{
    if (!m_services.workspace)
        return;
    const auto woke = m_services.workspace->wake(m_panel.id);
    showError(woke ? std::nullopt : std::optional(LaunchFailureText::describe(woke.error())));
}

// Starts a clean session, with a prompt made from the old session's card when there is one.
void DormantPanelView::startFresh()
{
    if (!m_services.workspace)
        return;
    // The source takes a callback, so the view may be gone or show another panel when the card
    // arrives. The QPointer covers the first case, and the copied id keeps the wake on the panel
    // that was asked for.
    const QString panelId = m_panel.id;
    QPointer<DormantPanelView> self(this);
    const auto wakeWith = [self, panelId](const std::optional<QString>& card) {
        if (!self || !self->m_services.workspace)
            return;
        const std::optional<QString> prompt = card ? std::optional(DormantSummary::freshPrompt(*card)) : std::nullopt;
        const auto woke = self->m_services.workspace->wakeFresh(panelId, prompt);
        self->showError(woke ? std::nullopt : std::optional(LaunchFailureText::describe(woke.error())));
    };
    // Without a session or a source there is no card to wait for, and the panel starts at once
    // without a prompt.
    if (m_panel.sessionId && m_source)
        m_source->cardMarkdown(*m_panel.sessionId, wakeWith);
    else
        wakeWith(std::nullopt);
}

void DormantPanelView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The "left off" line carries its colour inside the HTML, so unlike the other labels it has to
    // be built again for a new palette.
    if (event->type() == QEvent::PaletteChange && m_summary)
        refresh();
}

void DormantPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void DormantPanelView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Follows the notice's laid-out position, so the symbol moves with the centred column.
    const QWidget* notice = layout()->itemAt(2)->widget();
    // With a width of 300 and the notice's top at 200, the box spans 136 to 164 across and 158 to
    // 186 down, 14 pixels above the text.
    const QRectF box(width() / 2.0 - 14, notice->geometry().top() - 12 - 30, 28, 28);
    FrameGlyphs::paint(painter, FrameGlyphs::Glyph::sleeping, box, ChromeColours::tertiary(palette()));
}

} // namespace orlo
