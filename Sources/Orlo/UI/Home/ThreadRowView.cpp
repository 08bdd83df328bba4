/*
 * Shows one thread as a line of painted and standard widgets and keeps it in step with the row
 * value it was last given. The constructor builds the lasting parts once; setRow stores a changed
 * row or agent list and runs refresh, which pushes the row into text, stripe, tab and menu button
 * and ends in buildPrimary. What is offered comes from HomeThreadActions::make, worked out again
 * from m_row wherever it is needed, so menu and buttons follow the same row. User choices leave
 * through the callbacks in m_actions, which are looked up at the moment of use and skipped when
 * unset.
 */
#include "Orlo/UI/Home/ThreadRowView.h"

#include "OrloCore/Foundation/OutsideText.h"

#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Models/ThreadNextHeadline.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Home/CaptureLine.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/HomeThreadActions.h"
#include "Orlo/UI/Memory/MemoryCardPopoverView.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

// Kept as a plain int in m_primaryKind, which starts at -1. That equals none of these values, so
// the first buildPrimary always counts as a change of kind.
enum PrimaryKind { runKind, showKind, retireKind, noneKind };

// The headline and chip fonts set the height in ThreadRowText::sizeHint and are used again when it
// paints. Measuring and painting have to share them, or the two lines no longer fit the height
// asked for.
QFont headlineFont() { return HomePalette::font(13, QFont::Medium); }
QFont metaFont() { return HomePalette::font(10, QFont::Normal, true); }
QFont chipFont() { return HomePalette::font(9, QFont::Medium, true, 0.5); }

// Neutral and faint are the same primary colour at different strengths, 0.16 and 0.07. The last
// return is reached only by a value outside the listed tones.
QColor stripeOf(HomeThreadActions::Tone tone, const QPalette& pal)
{
    const QColor primary = ChromeColours::primary(pal);
    switch (tone) {
    case HomeThreadActions::Tone::neutral:
        return ChromeColours::withAlpha(primary, 0.16);
    case HomeThreadActions::Tone::warn:
        return ChromeColours::orange();
    case HomeThreadActions::Tone::good:
        return ChromeColours::withAlpha(HomePalette::green(), 0.5);
    case HomeThreadActions::Tone::faint:
        return ChromeColours::withAlpha(primary, 0.07);
    }
    return primary;
}

// Neutral and faint share the secondary colour here. The result serves twice in ThreadRowText: in
// full for the chip's letters and at 0.16 for the fill behind them.
QColor chipOf(HomeThreadActions::Tone tone, const QPalette& pal)
{
    switch (tone) {
    case HomeThreadActions::Tone::warn:
        return ChromeColours::orange();
    case HomeThreadActions::Tone::good:
        return HomePalette::green();
    default:
        return ChromeColours::secondary(pal);
    }
}

// The tone stripe: 3 points wide, as tall as the line.
class Stripe : public QWidget {
public:
    explicit Stripe(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(3);
        setMinimumHeight(30);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // Worked out of the palette at each paint: it follows a theme switch.
    HomeThreadActions::Tone tone = HomeThreadActions::Tone::neutral;
    // Also read from outside through ThreadRowView::stripeColour, so what is reported and what is
    // painted cannot differ.
    QColor colour() const { return stripeOf(tone, palette()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A radius of 1.5 is half the fixed width of 3, which makes both ends fully round.
        path.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        painter.fillPath(path, colour());
    }
};

} // namespace

// The headline and "branch · age" with the chips.
class ThreadRowText : public QWidget {
public:
    explicit ThreadRowText(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // Plain values written by ThreadRowView::refresh. Setting them repaints nothing, so the writer
    // has to call update() afterwards.
    QString headline;
    bool struck = false;
    QString branch;
    QDateTime createdAt;
    QList<HomeThreadActions::Chip> chips;

    // Put together on each call, so the age is asked of HomeAge again at every paint instead of
    // being frozen when the row was set.
    QString meta() const { return branch + QStringLiteral(" \u00b7 ") + HomeAge::text(createdAt); }

    QSize sizeHint() const override
    {
        // Headline, a gap of 1, then the chip line with 3 of padding. With font heights of 16 and
        // 11 that is 16 + 1 + 11 + 3 = 31. paintEvent lays out the same sums, so a change here has
        // to be made there too.
        const qreal h = QFontMetricsF(headlineFont()).height() + 1 + QFontMetricsF(chipFont()).height() + 3;
        return {300, int(std::ceil(h))};
    }
    // The width may shrink to 60 because paintEvent elides both texts; the height may not shrink
    // below the two lines.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QFontMetricsF headMetrics(headlineFont());
        QFont head = headlineFont();
        head.setStrikeOut(struck);
        painter.setFont(head);
        painter.setPen(struck ? ChromeColours::tertiary(pal) : ChromeColours::primary(pal));
        const qreal total = sizeHint().height();
        // Centres the two lines in a taller widget: at a height of 41 with a total of 31, top is
        // 5. In a shorter one it stays at 0, so the headline keeps its place and the lower line is
        // what runs out of room.
        const qreal top = std::max<qreal>(0, (height() - total) / 2);
        // Drawing at a point takes the baseline, not the top edge, hence the added ascent.
        painter.drawText(QPointF(0, top + headMetrics.ascent()), headMetrics.elidedText(headline, Qt::ElideRight, width()));
        const qreal lineTop = top + headMetrics.height() + 1;
        const QFontMetricsF metaMetrics(metaFont());
        const QFontMetricsF chipMetrics(chipFont());
        const qreal lineHeight = chipMetrics.height() + 3;
        const qreal middle = lineTop + lineHeight / 2;
        painter.setFont(metaFont());
        painter.setPen(ChromeColours::tertiary(pal));
        // Branch and age get at most 70 percent of the width, 210 of 300, which leaves the rest to
        // the chips. Eliding in the middle keeps the start of the branch name and the age at the
        // end readable.
        const QString text = metaMetrics.elidedText(meta(), Qt::ElideMiddle, width() * 0.7);
        painter.drawText(QPointF(0, middle + metaMetrics.ascent() / 2 - 1), text);
        // Measured from the elided text, so the first chip follows what is really drawn, 5 further
        // on.
        qreal x = metaMetrics.horizontalAdvance(text) + 5;
        painter.setFont(chipFont());
        for (const HomeThreadActions::Chip& chip : chips) {
            const QString upper = chip.text.toUpper();
            const QColor colour = chipOf(chip.tone, pal);
            // The extra 12 becomes 6 on each side because the text is centred: a text 30 wide gets
            // a box of 42, and the next chip starts 5 after its right edge.
            const QRectF box(x, middle - lineHeight / 2, chipMetrics.horizontalAdvance(upper) + 12, lineHeight);
            QPainterPath shape;
            shape.addRoundedRect(box, 3, 3);
            painter.fillPath(shape, ChromeColours::withAlpha(colour, 0.16));
            painter.setPen(colour);
            painter.drawText(box, Qt::AlignCenter, upper);
            x = box.right() + 5;
        }
    }
};

// ------------------------------------------------------------------ paper tab

PaperTab::PaperTab(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("paperTab"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("This thread's next step comes from its memory card"));
    setAccessibleName(QStringLiteral("Memory card"));
    setFixedSize(sizeHint());
}

void PaperTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A card of 15 by 19 at (1, 1) inside the fixed 17 by 22 leaves 1 free at the top and sides
    // and 2 below, where the shadow shifted down by 0.5 has its room.
    const QRectF card(1, 1, 15, 19);
    QPainterPath shape;
    shape.addRoundedRect(card, 2, 2);
    painter.fillPath(shape.translated(0, 0.5), QColor(0, 0, 0, 64));
    QLinearGradient paper(card.topLeft(), card.bottomLeft());
    paper.setColorAt(0, PaperCardPalette::paperHi());
    paper.setColorAt(1, PaperCardPalette::paperLo());
    painter.fillPath(shape, paper);
    painter.save();
    // The brass band is a plain rectangle and would stick out at the rounded top corners without
    // the clip. The restore comes before the outline, so that the edge is not cut by it.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), 2), PaperCardPalette::brass());
    painter.restore();
    painter.setPen(QPen(PaperCardPalette::paperEdge(), 0.5));
    painter.setBrush(Qt::NoBrush);
    // An inset of 0.25 is half the pen's 0.5, which puts the outer side of the stroke exactly on
    // the card's edge.
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
}

// ------------------------------------------------------------------ row

ThreadRowView::ThreadRowView(const ThreadBoardRow& row, QList<AgentID> agents, Actions actions,
                             DictationCoordinator* dictation, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_agents(std::move(agents))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("threadRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // Holds everything but the capture line. buildPrimary finds this widget again as the stripe's
    // parent and makes the primary button its child.
    auto* line = new QWidget(this);
    m_line = new QHBoxLayout(line);
    m_line->setContentsMargins(0, 4, 0, 4);
    m_line->setSpacing(10);
    m_stripe = new Stripe(line);
    m_line->addWidget(m_stripe);
    m_text = new ThreadRowText(line);
    m_line->addWidget(m_text, 1);
    m_line->addSpacing(8);
    m_tab = new PaperTab(line);
    connect(m_tab, &QAbstractButton::clicked, this, &ThreadRowView::showCard);
    m_line->addWidget(m_tab);
    m_menuButton = new QToolButton(line);
    m_menuButton->setObjectName(QStringLiteral("threadMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolTip(QStringLiteral("More actions for this thread"));
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The symbol is an image and cannot take up a new text colour by itself, so the callback makes
    // it again from the palette it is handed.
    PaletteTone::keep(m_menuButton, [button = m_menuButton](const QPalette& inherited) {
        button->setIcon(SymbolImage::icon(QStringLiteral("ellipsis"), ChromeColours::tertiary(inherited), 12));
    });
    auto* menu = new QMenu(m_menuButton);
    // Filled just before it opens, so the menu shows what the current row offers and refresh need
    // not touch it. Without the clear, each opening would add the entries once more.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const QString& entry : menuEntries()) {
            if (entry.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(entry, this, [this, entry] { chooseMenuEntry(entry); });
        }
    });
    m_menuButton->setMenu(menu);
    m_line->addWidget(m_menuButton);
    column->addWidget(line);
    // The key is taken from the row's id once, here, and setRow does not renew it. A view
    // therefore has to stay with the thread it was built for.
    m_capture = new CaptureLine(QStringLiteral("home.thread.") + row.id(), QStringLiteral("Next step for this thread\u2026"),
                                true, [this](const QString& text) {
                                    if (m_actions.onCaptureNext)
                                        m_actions.onCaptureNext(text);
                                },
                                dictation, this);
    column->addWidget(m_capture);
    // Has to come last: refresh writes to the text, stripe, tab and menu button made above and
    // adds the primary button at the end of the line.
    refresh();
}

void ThreadRowView::setRow(const ThreadBoardRow& row, const QList<AgentID>& agents)
{
    // An equal row with equal agents changes nothing on screen, so callers may pass every update
    // on without causing a repaint.
    if (row == m_row && agents == m_agents)
        return;
    m_row = row;
    m_agents = agents;
    refresh();
}

QString ThreadRowView::headlineText() const
{
    return m_text->headline;
}

QString ThreadRowView::metaText() const
{
    return m_text->meta();
}

QStringList ThreadRowView::chipTexts() const
{
    // Upper-cased as in paintEvent, so callers get the texts as they are seen.
    QStringList texts;
    for (const HomeThreadActions::Chip& chip : m_text->chips)
        texts.append(chip.text.toUpper());
    return texts;
}

bool ThreadRowView::headlineStruck() const
{
    return m_text->struck;
}

QColor ThreadRowView::stripeColour() const
{
    // The member is declared as a QWidget because Stripe is local to this source. The cast holds
    // as long as the constructor puts nothing but a Stripe there.
    return static_cast<Stripe*>(m_stripe)->colour();
}

// A row that offers capture and dismissal and has a card session gives "Next…", "Dismiss", "" and
// "Open transcript". The texts double as the keys chooseMenuEntry compares, so wording has to
// change in both places.
QStringList ThreadRowView::menuEntries() const
{
    const HomeThreadActions actions = HomeThreadActions::make(m_row);
    QStringList entries;
    if (actions.offersCapture)
        entries.append(QStringLiteral("Next\u2026"));
    if (actions.offersRetireInMenu)
        entries.append(QStringLiteral("Retire"));
    if (actions.offersDismiss)
        entries.append(QStringLiteral("Dismiss"));
    if (m_row.cardSessionId) {
        entries.append(QString());
        entries.append(QStringLiteral("Open transcript"));
    }
    return entries;
}

void ThreadRowView::chooseMenuEntry(const QString& entry)
{
    // Checked against the row as it is now, since it may have changed while the menu was open; an
    // entry no longer offered does nothing. The divider's empty text can pass this test but
    // matches no branch below.
    if (!menuEntries().contains(entry))
        return;
    if (entry == QStringLiteral("Next\u2026")) {
        // Emptied before it opens, so that no text from an earlier capture shows up again.
        m_capture->setText(QString());
        m_capture->setCapturing(true);
    } else if (entry == QLatin1String("Retire")) {
        if (m_actions.onRetire)
            m_actions.onRetire();
    } else if (entry == QLatin1String("Dismiss")) {
        if (m_actions.onDismiss)
            m_actions.onDismiss();
    } else if (entry == QLatin1String("Open transcript")) {
        if (m_row.cardSessionId && m_actions.onOpenCardTranscript)
            m_actions.onOpenCardTranscript(*m_row.cardSessionId, m_row.projectId);
    }
}

void ThreadRowView::showCard()
{
    // Stays empty without a card session, without the callback or when the callback has nothing.
    // The popover opens all the same and gets the row's status and next step as fallbacks.
    std::optional<QString> markdown;
    if (m_row.cardSessionId && m_actions.cardMarkdown)
        markdown = m_actions.cardMarkdown(*m_row.cardSessionId);
    MemoryCardPopoverView::Content content;
    // Stands unless the markdown parses; then the card's own author replaces it, and model and
    // objective are filled in as well.
    content.author = QStringLiteral("agent");
    if (markdown) {
        if (const std::optional<MemoryCard> card = MemoryCardMarkdown::parse(*markdown)) {
            content.author = card->author;
            content.model = card->model;
            content.fallbackObjective = card->objective;
        }
    }
    content.branch = m_row.branch;
    content.createdAt = m_row.createdAt;
    content.fallbackStatus = m_row.status;
    content.fallbackNext = m_row.next;
    content.markdown = markdown;
    // The callback belongs to the popover and may run after this row view is gone, so it holds a
    // guarded pointer and does nothing once that is null. The session is read at the click, from
    // the row as it then is.
    QPointer<ThreadRowView> self(this);
    auto* view = new MemoryCardPopoverView(content, {}, [self] {
        if (!self)
            return;
        if (self->m_popover)
            self->m_popover->close();
        if (self->m_row.cardSessionId && self->m_actions.onOpenCardTranscript)
            self->m_actions.onOpenCardTranscript(*self->m_row.cardSessionId, self->m_row.projectId);
    });
    // m_popover is a QPointer and turns null by itself when the popover is destroyed, so
    // cardPopover never returns a dangling pointer.
    m_popover = MemoryCardPopoverView::popUp(view, m_tab);
}

void ThreadRowView::refresh()
{
    const HomeThreadActions actions = HomeThreadActions::make(m_row);
    m_text->headline = OutsideText::line(ThreadNextHeadline::text(m_row.next));
    m_text->struck = !m_row.branchExists;
    m_text->branch = OutsideText::line(m_row.branch);
    m_text->createdAt = m_row.createdAt;
    m_text->chips = actions.chips;
    m_text->update();
    static_cast<Stripe*>(m_stripe)->tone = actions.stripe;
    m_stripe->update();
    m_tab->setVisible(actions.showsCard);
    // The button hides when there is neither a card nor an action to offer, so it does not lead to
    // an empty menu.
    m_menuButton->setVisible(actions.showsCard || actions.offersCapture || actions.offersRetireInMenu || actions.offersDismiss);
    setAccessibleName(m_text->headline);
    buildPrimary();
}

// Replaces the button only when its kind changes. An update of the same kind keeps the widget, and
// with it keyboard focus, and merely renews agents, tooltip and enabled state.
void ThreadRowView::buildPrimary()
{
    const HomeThreadActions actions = HomeThreadActions::make(m_row);
    int kind = noneKind;
    switch (actions.primary) {
    case HomeThreadActions::Primary::run:
        kind = runKind;
        break;
    case HomeThreadActions::Primary::show:
        kind = showKind;
        break;
    case HomeThreadActions::Primary::retire:
        kind = retireKind;
        break;
    case HomeThreadActions::Primary::none:
        kind = noneKind;
        break;
    }
    if (kind != m_primaryKind) {
        // Deleting a widget also takes it out of its layout. The pointer is cleared at once
        // because noneKind creates no successor and primaryButton() hands it out.
        delete m_primary;
        m_primary = nullptr;
        m_primaryKind = kind;
        QWidget* line = m_stripe->parentWidget();
        if (kind == runKind) {
            m_primary = new AgentRunButton(QStringLiteral("Run"), m_agents, ChromeColours::systemAccent(),
                                           [this](AgentID agent) {
                                               if (m_actions.onRun)
                                                   m_actions.onRun(agent);
                                           },
                                           line);
        } else if (kind == showKind || kind == retireKind) {
            auto* button = new QPushButton(kind == showKind ? QStringLiteral("Show") : QStringLiteral("Retire"), line);
            button->setFont(HomePalette::font(11));
            connect(button, &QPushButton::clicked, this, [this, kind] {
                // The callback is picked at the click, so one set later through setActions is used
                // without building the button again. The captured kind stays right because a new
                // kind means a new button.
                const auto& act = kind == showKind ? m_actions.onShow : m_actions.onRetire;
                if (act)
                    act();
            });
            m_primary = button;
        }
        if (m_primary) {
            m_primary->setObjectName(QStringLiteral("threadPrimary"));
            // Added at the end of the line, after the menu button, so a replacement lands where
            // the old button was.
            m_line->addWidget(m_primary);
        }
    }
    // The cast yields null for no button and for the other kinds. A Run button kept from an
    // earlier update gets the new agent list here.
    if (auto* run = qobject_cast<AgentRunButton*>(m_primary))
        run->setAgents(m_agents);
    if (kind == showKind)
        m_primary->setToolTip(QStringLiteral("A panel is already working this thread \u2014 opens its project"));
    if (kind == retireKind) {
        // A blocking reason both disables the button and becomes its tooltip. Both are set on
        // every update, since the same button may go from blocked to free and back.
        m_primary->setEnabled(!actions.retireBlockedReason);
        m_primary->setToolTip(actions.retireBlockedReason.value_or(
            QStringLiteral("Delete the branch \u2014 this thread is finished with")));
    }
}

} // namespace orlo
