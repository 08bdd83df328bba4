/*
 * Shows a walk of findings as a scrolling column that can hold thousands of entries while keeping
 * card widgets just for those near the view. A slot per rung records its place, height and state,
 * and the column is stacked by arithmetic from measured card heights, with no layout on the
 * content widget. New rungs enter through setRungs, which updates the slots in place or lays them
 * out again; arrange then gives them their tops, and placeVisible makes, moves or drops cards to
 * match. Claims outside the view stand as one line until a timer measures them in short turns. The
 * m_placing flag keeps the resizes and scrolls this causes from starting a second placing inside
 * the first.
 */
#include "Orlo/UI/Review/ReviewLadder.h"

#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace orlo {

namespace {

using ReviewChrome::caption;

using LadderProgress::RungState;

// After a change the column's measuring waits this long (ms), so that a
// decision is drawn without a turn of it and a run of decisions goes
// unhindered; it goes on once the user pauses.
constexpr int measuringPauseAfterChange = 100;

// The split counts as settled in the header, dims a claim's text and chooses which cached card
// height a slot uses.
bool isDecided(RungState state)
{
    return state == RungState::worklisted || state == RungState::dismissed;
}

// Whether a card drawn for one rung shows the other's finding as well. Each
// read of the findings file stamps its findings with the read's time, which no
// card shows: comparing whole rungs would build every card again at every
// change.
bool showsSameFinding(const LadderProgress::Rung& a, const LadderProgress::Rung& b)
{
    // A quick yes before the fields are compared one by one.
    if (a.isSameFinding(b))
        return true;
    const ReviewFinding& x = a.finding();
    const ReviewFinding& y = b.finding();
    // These are the fields RungCard's constructor puts on the card. A further field drawn there
    // belongs here too, or a kept card goes on showing its old value.
    return x.id == y.id && x.path == y.path && x.priority == y.priority && x.confidence == y.confidence
        && x.whatIFound == y.whatIFound;
}

// The first line with anything but white space, returned untrimmed: "\n \nLeak here\nmore" gives
// "Leak here". A text with no such line comes back whole.
QString firstLine(const QString& text)
{
    for (const QString& piece : text.split(u'\n')) {
        if (!piece.trimmed().isEmpty())
            return piece;
    }
    return text;
}

// A label that cuts its text at the head so the end stays visible.
class HeadElidedLabel : public QLabel {
public:
    HeadElidedLabel(QString full, QWidget* parent)
        : QLabel(parent)
        , m_full(std::move(full))
    {
        // With the width ignored by the layout, a long path cannot widen the card, and setting a
        // shorter text in resizeEvent does not change the width again.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        PlainText::setToolTip(this, m_full);
        setTextFormat(Qt::PlainText);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The text is set here alone, so the label is empty until a layout has given it a width.
        // The cut starts from m_full, not from the text shown, so widening the label brings the
        // head back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width()));
    }

private:
    QString m_full;
};

// One rung: a button-like card.
class RungCard : public QWidget {
public:
    // Builds the card for good: priority, confidence, path, claim text and the not-in-diff mark
    // are set here, and a change to them needs a new card. Later calls change the state alone. The
    // click handler may be empty, as it is for the card made in cardBase.
    RungCard(const LadderProgress::Rung& rung, bool zoomable, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_state(rung.state)
        , m_current(rung.state == RungState::current)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("rung-") + rung.id());
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(11, 10, 11, 10);
        row->setSpacing(9);
        m_icon = new SymbolLabel(ReviewLadder::stateSymbol(rung.state), 12, tone(rung.state), this);
        m_icon->setObjectName(QStringLiteral("stateIcon"));
        // A fixed width keeps the text column in line whichever symbol the state shows.
        m_icon->setFixedWidth(15);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(7);
        chips->addWidget(new PriorityChip(rung.finding().priority, this));
        chips->addWidget(new ConfidenceMeter(rung.finding().confidence, false, this));
        if (!zoomable) {
            auto* unknown = new SymbolLabel(QStringLiteral("questionmark.circle"), 9, ChromeColours::tertiary, this);
            unknown->setObjectName(QStringLiteral("notInDiff"));
            // A widget transparent to the mouse gets no tooltip, so this one takes the mouse
            // again.
            unknown->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            unknown->setToolTip(QStringLiteral("This file is not in the diff, so the code cannot be shown."));
            chips->addWidget(unknown);
        }
        chips->addStretch(1);
        m_decision = caption(QString(), 9, ChromeColours::secondary, this, QFont::DemiBold);
        chips->addWidget(m_decision);
        column->addLayout(chips);
        m_claim = caption(firstLine(rung.finding().whatIFound), 12, ChromeColours::primary, this);
        // cardBase finds the label by this name to read its width, font and height limit.
        m_claim->setObjectName(QStringLiteral("claim"));
        m_claim->setWordWrap(true);
        // Room for two lines and 2 pixels over. With a line spacing of 15 that is 32, which
        // cardBase reads back as the most a claim may add to a slot.
        m_claim->setMaximumHeight(m_claim->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(m_claim);
        auto* path = new HeadElidedLabel(rung.finding().path, this);
        path->setObjectName(QStringLiteral("path"));
        path->setFont(ReviewChrome::font(font(), 9.5, QFont::Normal, true));
        ReviewChrome::setTextColour(path, ChromeColours::tertiary);
        column->addWidget(path);
        row->addLayout(column, 1);
        // Comes last, since it writes to the icon, decision and claim made above.
        showState(rung.state);
    }

    bool isCurrent() const { return m_current; }

    // The same finding in another state: its icon, outline, decision and
    // claim's colour.
    void setState(RungState state)
    {
        if (state == m_state)
            return;
        showState(state);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& look = palette();
        ReviewChrome::paintCard(painter, rect(), 8,
                                m_current ? ReviewChrome::cardFillRaised(look) : ReviewChrome::cardFill(look),
                                m_current ? ReviewChrome::hairlineLit(look) : ReviewChrome::hairline(look));
    }
    // Accepting the press keeps it from going on to the parent and brings the release to this
    // card.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click counts at the release, and inside the card: pressing and then dragging off
        // cancels it. The handler may lead to this card being dropped, so nothing of the card is
        // touched after it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    // The state's colour, a tone of the palette: it follows the theme.
    static PaletteTone::Tone tone(RungState state)
    {
        // The state is captured by value, so each tone handed out keeps the state it was made for,
        // even after the card moves to another.
        return [state](const QPalette& palette) { return ReviewLadder::stateColour(state, palette); };
    }

    void showState(RungState state)
    {
        m_state = state;
        m_current = state == RungState::current;
        m_icon->setSymbol(ReviewLadder::stateSymbol(state), tone(state));
        // In an undecided state the label is hidden and its old text left in it. Showing it can
        // change the card's height, which is why cardBase measures decided cards apart.
        m_decision->setVisible(isDecided(state));
        if (state == RungState::worklisted) {
            m_decision->setText(QStringLiteral("On worklist"));
            ReviewChrome::setTextColour(m_decision, PaletteTone::constant(StateDot::colour(NotchChipState::Tint::done)));
        } else if (state == RungState::dismissed) {
            m_decision->setText(QStringLiteral("Dismissed"));
            ReviewChrome::setTextColour(m_decision, ChromeColours::secondary);
        }
        ReviewChrome::setTextColour(m_claim, isDecided(state) ? ChromeColours::secondary : ChromeColours::primary);
    }

    RungState m_state;
    bool m_current;
    std::function<void()> m_onClick;
    SymbolLabel* m_icon;
    QLabel* m_decision;
    QLabel* m_claim;
};

// The arrow between a card and the one above it. Its height of 14 is also counted in arrange and
// cardRect, so the three must change together.
QWidget* connector(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setFixedHeight(14);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SymbolLabel(QStringLiteral("chevron.down"), 8,
                                   [](const QPalette& palette) {
                                       return ChromeColours::withAlpha(ChromeColours::primary(palette), 0.25);
                                   },
                                   holder),
                   0, Qt::AlignCenter);
    holder->setObjectName(QStringLiteral("connector"));
    return holder;
}

} // namespace

ReviewLadder::ReviewLadder(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_measureTimer(new QTimer(this))
{
    // One shot per start: measureLater, or the arrange it leads to, starts it again while claims
    // are left to measure.
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(0);
    connect(m_measureTimer, &QTimer::timeout, this, [this] { measureLater(); });
    setObjectName(QStringLiteral("reviewLadder"));
    setFixedWidth(400);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ReviewChrome::paintScrollBarInBands(verticalScrollBar());
    m_content->setAutoFillBackground(true);
    // Over the page's background, darkened a little, through theme switches.
    setWidget(m_content);
    PaletteTone::follow(m_content, QPalette::Window, [](const QPalette& inherited) {
        return ChromeColours::mix(inherited.color(QPalette::Window), Qt::black, 0.08);
    });
    // The content's resize tells of a new column width, the viewport's of a new visible height;
    // eventFilter answers both.
    m_content->installEventFilter(this);
    viewport()->installEventFilter(this);
    // Scrolling moves no slot; it just changes which of them need a card.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeVisible(); });

    // Header and group are children of the content without a layout around them: arrange sets
    // their geometry by hand.
    m_header = new QWidget(m_content);
    auto* headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(0, 0, 0, 10);
    headerColumn->setSpacing(3);
    auto* walk = caption(QStringLiteral("THE WALK"), 9, ChromeColours::tertiary, m_header, QFont::DemiBold);
    QFont spaced = walk->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    walk->setFont(spaced);
    headerColumn->addWidget(walk);
    m_settled = caption(QString(), 11, ChromeColours::secondary, m_header);
    m_settled->setObjectName(QStringLiteral("settled"));
    // Counts only, the first in bold.
    m_settled->setTextFormat(Qt::RichText);
    headerColumn->addWidget(m_settled);

    m_group = new QWidget(m_content);
    auto* groupColumn = new QVBoxLayout(m_group);
    groupColumn->setContentsMargins(0, 14, 0, 0);
    groupColumn->setSpacing(14);
    auto* line = new QFrame(m_group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    groupColumn->addWidget(line);
    m_unresolved = caption(QString(), 9.5, ChromeColours::tertiary, m_group);
    m_unresolved->setObjectName(QStringLiteral("unresolved"));
    m_unresolved->setContentsMargins(0, 0, 0, 9);
    groupColumn->addWidget(m_unresolved);
    m_group->hide();
    // Needs the header and the group to exist, since it fills and places both, here for an empty
    // ladder.
    rebuild();
}

QString ReviewLadder::stateSymbol(RungState state)
{
    switch (state) {
    case RungState::streaming:
        return QStringLiteral("circle.dotted");
    case RungState::unread:
        return QStringLiteral("circle");
    case RungState::current:
        return QStringLiteral("smallcircle.filled.circle");
    case RungState::worklisted:
        return QStringLiteral("checkmark.circle.fill");
    case RungState::dismissed:
        // Leaves the switch for the last return, which so also answers for a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("minus.circle.fill");
}

// Streaming, unread and worklisted have fixed colours; current and dismissed come from the palette
// given, so callers ask again after a theme switch.
QColor ReviewLadder::stateColour(RungState state, const QPalette& palette)
{
    using T = NotchChipState::Tint;
    switch (state) {
    case RungState::streaming:
        return StateDot::colour(T::working);
    case RungState::unread:
        return StateDot::colour(T::awaitingReview);
    case RungState::current:
        return ChromeColours::primary(palette);
    case RungState::worklisted:
        return StateDot::colour(T::done);
    case RungState::dismissed:
        break;
    }
    return ChromeColours::secondary(palette);
}

// Takes the cheapest way that fits: nothing for equal input, an update in place when the slots
// keep their order and text, otherwise a full rebuild.
void ReviewLadder::setRungs(const QList<LadderProgress::Rung>& rungs, const QSet<QString>& knownPaths)
{
    if (rungs == m_rungs && knownPaths == m_knownPaths)
        return;
    // A change in the known paths can move a rung from one group to the other, which an update in
    // place cannot do. When updateInPlace refuses, it has changed nothing, so the rebuild starts
    // from the old slots.
    if (knownPaths != m_knownPaths || !updateInPlace(rungs)) {
        m_rungs = rungs;
        m_knownPaths = knownPaths;
        rebuild();
    }
    // A waiting measure is put back by the full pause. Decisions 50 ms apart therefore hold it off
    // until 100 ms after the last one.
    if (m_measureTimer->isActive())
        m_measureTimer->start(measuringPauseAfterChange);
}

// Returns false, with nothing changed, unless the new rungs match the old ones position by
// position in what decides a slot's key, group and claim height.
bool ReviewLadder::updateInPlace(const QList<LadderProgress::Rung>& rungs)
{
    if (rungs.size() != m_rungs.size())
        return false;
    for (qsizetype i = 0; i < rungs.size(); ++i) {
        if (rungs[i].isSameFinding(m_rungs[i]))
            continue;
        const ReviewFinding& now = rungs[i].finding();
        const ReviewFinding& was = m_rungs[i].finding();
        // Priority and confidence are left out because they move no slot. If confidence goes from
        // 3 to 4, the slot stays and placeVisible makes its card again.
        if (now.id != was.id || now.path != was.path || now.whatIFound != was.whatIFound)
            return false;
    }
    m_rungs = rungs;
    bool decidedChanged = false;
    for (Slot& slot : m_slots) {
        const LadderProgress::Rung& rung = m_rungs[slot.source];
        // Compared before the slot takes the new rung, while it still holds the old state.
        // Worklisted to dismissed does not count, as both use the same card height.
        decidedChanged = decidedChanged || isDecided(slot.rung.state) != isDecided(rung.state);
        // Taken also where it shows the same: the slots hold no earlier
        // read's findings alive.
        slot.rung = rung;
    }
    showSettled();
    if (decidedChanged)
        restack(); // a decided card is of another height
    // Needed without a restack too: it hands the new states to the cards already made.
    placeVisible();
    return true;
}

void ReviewLadder::showSettled()
{
    qsizetype settled = 0;
    for (const LadderProgress::Rung& rung : std::as_const(m_rungs))
        settled += isDecided(rung.state);
    // settledText takes these bold tags out again to give plain text, so other markup added here
    // would show up there.
    m_settled->setText(QStringLiteral("<b>%1</b> of %2 settled").arg(settled).arg(m_rungs.size()));
}

QString ReviewLadder::settledText() const
{
    return m_settled ? m_settled->text().remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")) : QString();
}

QString ReviewLadder::unresolvedText() const
{
    // Asks isHidden rather than isVisible, which would be false as long as the ladder itself is
    // not on screen.
    return m_group && !m_group->isHidden() ? m_unresolved->text() : QString();
}

// The cards made for the slots in and near the view, in slot order, so an index here is not an
// index into shownIds. The pointers hold until the next placeVisible.
QList<QWidget*> ReviewLadder::cards() const
{
    return m_cards;
}

// Covers the slots without a card too, in the order shown: files in the diff first, then the
// others. An id written twice appears twice.
QStringList ReviewLadder::shownIds() const
{
    QStringList ids;
    ids.reserve(m_slots.size());
    for (const Slot& slot : m_slots)
        ids.append(slot.rung.id());
    return ids;
}

// The index counts slots as shownIds does, and the result is in the content's coordinates, without
// the connector. A later slot with top 100 and height 90 gives a card at 114, 76 high. An index
// out of range gives an empty rectangle.
QRect ReviewLadder::cardRect(qsizetype index) const
{
    if (index < 0 || index >= m_slots.size())
        return {};
    const Slot& slot = m_slots[index];
    const int connector = slot.first ? 0 : 14;
    return QRect(14, slot.top + connector, m_content->width() - 28, slot.height - connector);
}

bool ReviewLadder::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area goes first, so its scroll bar has taken in the new size before cards are
    // placed by it.
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        // A scroll bar coming or going changes the column's width.
        if (watched == m_content && m_content->width() != m_measuredWidth)
            arrange();
        if (watched == m_content || watched == viewport())
            placeVisible();
    }
    return handled;
}

// Lays out the slots afresh from m_rungs and m_knownPaths, carrying over claim heights that still
// hold, then stacks the column and places its cards.
void ReviewLadder::rebuild()
{
    showSettled();

    // The measure of a claim stays while its text does. A change mostly
    // leaves every slot where it was: the old slots are looked up by key
    // only once one is not.
    QHash<QString, qsizetype> before;
    bool beforeRead = false;
    // The index of the old slot with this key, or -1. It tries the same position first and fills
    // the lookup table on the first miss.
    const auto previous = [&](qsizetype index, const QString& key) -> qsizetype {
        if (index < m_slots.size() && m_slots[index].key == key)
            return index;
        if (!beforeRead) {
            beforeRead = true;
            before.reserve(m_slots.size());
            for (qsizetype i = 0; i < m_slots.size(); ++i)
                before.insert(m_slots[i].key, i);
        }
        return before.value(key, -1);
    };
    // Built beside m_slots, which the lookup above reads until both groups are listed.
    QList<Slot> laid;
    laid.reserve(m_rungs.size());
    // A reviewer may write one id twice: each occurrence has its own card.
    QHash<QString, int> occurrences;
    occurrences.reserve(m_rungs.size());
    // The rungs about files in the diff, then the others, each in ladder order.
    const auto list = [&](bool zoomable) {
        bool first = true;
        for (qsizetype source = 0; source < m_rungs.size(); ++source) {
            const LadderProgress::Rung& rung = m_rungs[source];
            if (m_knownPaths.contains(rung.finding().path) != zoomable)
                continue;
            Slot slot;
            slot.source = source;
            const int occurrence = occurrences[rung.id()]++;
            // The first "a" has the key "a", the second "a", a null character and "1", which keeps
            // it apart from an id written "a1". The count runs on across both groups, so keys stay
            // distinct between them.
            slot.key = occurrence == 0 ? rung.id() : rung.id() + QChar(0) + QString::number(occurrence);
            slot.rung = rung;
            slot.zoomable = zoomable;
            slot.first = first;
            first = false;
            const qsizetype was = previous(laid.size(), slot.key);
            // The key can stay while the claim is reworded, so the text is compared too. Otherwise
            // the height stays 0, which means not measured.
            if (was >= 0 && m_slots[was].rung.finding().whatIFound == rung.finding().whatIFound)
                slot.claimHeight = m_slots[was].claimHeight;
            laid.append(std::move(slot));
        }
    };
    list(true);
    // The slots before this index are about files in the diff; arrange puts the group's heading at
    // this boundary.
    const qsizetype walkable = laid.size();
    list(false);
    const qsizetype unresolved = laid.size() - walkable;
    m_slots = std::move(laid);
    m_walkableCount = walkable;
    m_unmeasuredFrom = 0;
    // Set before arrange, which leaves room for the group unless it is hidden.
    m_group->setVisible(unresolved > 0);
    m_unresolved->setText(unresolved == 0
                              ? QString()
                              : QStringLiteral("%1 about files not in this diff \u2014 grouped, never dropped").arg(unresolved));
    arrange();
    placeVisible();
}

// A card's height without its claim, cached for the current width by the two things that change
// it: the not-in-diff mark and the decision label. The claim's share is added per slot.
int ReviewLadder::cardBase(bool zoomable, bool decided)
{
    const int key = (zoomable ? 2 : 0) + (decided ? 1 : 0);
    const auto known = m_cardBases.constFind(key);
    if (known != m_cardBases.cend())
        return *known;
    // A card made only to be measured: its height but its claim's.
    ReviewFinding sample;
    sample.id = QStringLiteral("measure");
    sample.path = QStringLiteral("measure");
    sample.confidence = 5;
    sample.whatIFound = QStringLiteral("measure");
    const int width = std::max(m_measuredWidth - 28, 60);
    auto* card = new RungCard({sample, decided ? RungState::worklisted : RungState::unread}, zoomable, {}, m_content);
    card->hide();
    card->resize(width, 200);
    // A hidden widget gets no layout pass of its own, and the claim's width is read from the
    // result.
    card->layout()->activate();
    auto* claim = card->findChild<QLabel*>(QStringLiteral("claim"));
    // The first card measured at a width also yields the claim's metrics, which claimHeight and
    // arrange rely on.
    if (m_claimWidth == 0) {
        // The fallback takes off the card's own parts: margins of 11 and 11, the icon's 15 and the
        // spacing of 9 make 46. A column 400 wide gives a card of 372 and a claim of 326.
        m_claimWidth = claim->width() > 0 ? claim->width() : width - 46;
        m_claimFont = claim->font();
        m_claimOneLine = claim->heightForWidth(m_claimWidth);
        m_claimMost = claim->maximumHeight();
    }
    // If the card is 76 high with a one-line claim of 15, the base is 61, and a claim of 30 then
    // makes a card of 91.
    const int base = card->heightForWidth(width) - claim->heightForWidth(m_claimWidth);
    delete card;
    m_cardBases.insert(key, base);
    return base;
}

int ReviewLadder::claimHeight(const QString& claim) const
{
    // As the card's label wraps it, cut at two lines.
    const QFontMetrics metrics(m_claimFont);
    // A text that fits the width skips the costlier wrapping below.
    if (metrics.horizontalAdvance(claim) <= m_claimWidth)
        return m_claimOneLine;
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, m_claimWidth, 2000), Qt::AlignLeft | Qt::TextWordWrap, claim);
    // With one line at 15 and a limit of 32, three wrapped lines of 45 count as 32.
    return std::min(std::max(wrapped.height(), m_claimOneLine), m_claimMost);
}

// Gives the header, the group's heading and the slots their places from top to bottom and sets the
// column's height. It makes no cards for the slots, so placeVisible has to follow.
void ReviewLadder::arrange()
{
    const int width = m_content->width();
    // Wrapping depends on the width, so a new width voids the card bases, the claim metrics and
    // the claim heights together.
    if (width != m_measuredWidth) {
        m_measuredWidth = width;
        m_cardBases.clear();
        m_claimWidth = 0;
        for (Slot& slot : m_slots)
            slot.claimHeight = 0;
        m_unmeasuredFrom = 0;
        // The first card measured gives the claim's width and font; the
        // others are measured now too, not at the decision that first
        // shows a decided card.
        cardBase(true, false);
        cardBase(true, true);
    }
    const int inner = std::max(width - 28, 0);
    int y = 12;
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(14, y, inner, headerHeight);
    y += headerHeight;
    bool unmeasured = false;
    // The four measures of a card, looked up once for the thousands of slots.
    int bases[4] = {-1, -1, -1, -1};
    const auto base = [&](bool zoomable, bool decided) {
        int& known = bases[(zoomable ? 2 : 0) + (decided ? 1 : 0)];
        if (known < 0)
            known = cardBase(zoomable, decided);
        return known;
    };
    const auto stack = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            Slot& slot = m_slots[i];
            // Unmeasured, a claim stands as one line.
            unmeasured = unmeasured || slot.claimHeight == 0;
            slot.top = y;
            // A slot that is not first, with a base of 61 and a claim of 30, takes 14 + 61 + 30 =
            // 105.
            slot.height = (slot.first ? 0 : 14) + base(slot.zoomable, isDecided(slot.rung.state))
                + (slot.claimHeight ? slot.claimHeight : m_claimOneLine);
            y += slot.height;
        }
    };
    stack(0, m_walkableCount);
    if (!m_group->isHidden()) {
        const int groupHeight = m_group->hasHeightForWidth() ? m_group->heightForWidth(inner) : m_group->sizeHint().height();
        m_group->setGeometry(14, y, inner, groupHeight);
        y += groupHeight;
    }
    stack(m_walkableCount, m_slots.size());
    y += 12;
    // Comes after the slots are stacked: the resize can reach placeVisible through eventFilter,
    // which reads their tops.
    m_content->setMinimumHeight(y);
    m_content->resize(width, std::max(y, viewport()->height()));
    // A timer already running is left alone, so the pause set by setRungs is not cut short.
    if (unmeasured && !m_measureTimer->isActive())
        m_measureTimer->start(0);
}

// Measures the unmeasured claims in the range and tells whether the column must be stacked again.
// A claim of one line changes nothing, since it already stood as one.
bool ReviewLadder::measureClaims(qsizetype from, qsizetype to, const QElapsedTimer* deadline)
{
    if (m_claimWidth <= 0)
        return false;
    bool changed = false;
    for (qsizetype i = from; i < std::min(to, m_slots.size()); ++i) {
        Slot& slot = m_slots[i];
        if (slot.claimHeight != 0)
            continue;
        slot.claimHeight = claimHeight(firstLine(slot.rung.finding().whatIFound));
        changed = changed || slot.claimHeight != m_claimOneLine;
        // The clock is read at every sixteenth index, after a measure, so a turn gets on even when
        // it is late. Without a deadline, as for the cards in view, the whole range is measured.
        if (deadline && i % 16 == 15 && deadline->hasExpired(4))
            break;
    }
    return changed;
}

// The slots touching the span, as a first index and one past the last. Bottoms ascend, so the
// first is found by bisection. With slots at 0, 100 and 200, each 100 high, the span 150 to 200
// gives 1 and 2.
std::pair<qsizetype, qsizetype> ReviewLadder::slotsWithin(int from, int to) const
{
    const auto first = std::upper_bound(m_slots.cbegin(), m_slots.cend(), from,
                                        [](int y, const Slot& slot) { return y < slot.top + slot.height; });
    auto last = first;
    while (last != m_slots.cend() && last->top < to)
        ++last;
    return {first - m_slots.cbegin(), last - m_slots.cbegin()};
}

// Stacks again while the slot at the top of the view keeps its place on screen. Callers place the
// cards afterwards, since placeVisible returns at once while m_placing is set; the rollback
// restores the value found, so a call from placeVisible leaves it set.
void ReviewLadder::restack()
{
    // The cards are placed after, from where the column then stands.
    const QScopedValueRollback placing(m_placing, true);
    const int viewTop = verticalScrollBar()->value();
    const qsizetype anchor = slotsWithin(viewTop, viewTop + 1).first;
    const int before = anchor < m_slots.size() ? m_slots[anchor].top : 0;
    arrange();
    // If the anchor moves from 480 to 510 with the view at 500, the view goes to 530. A view at
    // the very top stays there, with the header in sight.
    if (viewTop > 0 && anchor < m_slots.size() && m_slots[anchor].top != before)
        verticalScrollBar()->setValue(viewTop + m_slots[anchor].top - before);
}

// One turn of measuring in the background, about 4 ms long, from the first slot still unmeasured.
void ReviewLadder::measureLater()
{
    QElapsedTimer deadline;
    deadline.start();
    const auto skipMeasured = [this] {
        while (m_unmeasuredFrom < m_slots.size() && m_slots[m_unmeasuredFrom].claimHeight != 0)
            ++m_unmeasuredFrom;
    };
    skipMeasured();
    if (m_unmeasuredFrom >= m_slots.size())
        return;
    if (measureClaims(m_unmeasuredFrom, m_slots.size(), &deadline)) {
        restack(); // measures on at the next turn while any is left
        placeVisible();
    } else {
        // Nothing moved, so arrange does not run to start the timer again; it is done here.
        skipMeasured();
        if (m_unmeasuredFrom < m_slots.size())
            m_measureTimer->start(0);
    }
}

void ReviewLadder::drop(Made& made)
{
    // The card may be the one whose click led here: it goes later.
    made.holder->hide();
    made.holder->deleteLater();
    // The emptied record makes placeVisible build a new card in its place. Connector and card are
    // the holder's children and go with it.
    made = Made{};
}

// Brings the card widgets in line with the slots: reuses by key, makes what is missing and drops
// what has left the range.
void ReviewLadder::placeVisible()
{
    if (m_placing)
        return; // a resize or scroll of the column made while placing
    const QScopedValueRollback placing(m_placing, true);
    // What is in view, with half a view more on either side so a scroll
    // finds its cards made.
    const auto range = [this] {
        const int viewTop = verticalScrollBar()->value();
        const int viewHeight = std::max(viewport()->height(), height());
        // A view 600 high at 1000 covers 700 to 1900.
        return slotsWithin(viewTop - viewHeight / 2, viewTop + viewHeight + viewHeight / 2);
    };
    // Each card stands where its claim, measured, puts it.
    auto [first, last] = range();
    // Measured claims shift the slots and may bring others into range, so the range is taken again
    // until a round changes nothing, with eight rounds as the limit.
    for (int round = 0; round < 8 && measureClaims(first, last); ++round) {
        restack();
        std::tie(first, last) = range();
    }
    QHash<QString, Made> kept;
    m_cards.clear();
    const int inner = std::max(m_content->width() - 28, 0);
    for (qsizetype i = first; i < last; ++i) {
        const Slot& slot = m_slots[i];
        // Taken out of m_made, so that what remains there after the loop has no slot in range.
        Made made = m_made.take(slot.key);
        // The not-in-diff mark is set when a card is built, so a change of group needs a new card
        // as much as a change of finding does.
        if (made.holder && (!showsSameFinding(made.rung, slot.rung) || made.zoomable != slot.zoomable)) {
            drop(made);
        } else if (made.holder) {
            // A decision or a move changes a card's state only: it is shown
            // in the card there is.
            static_cast<RungCard*>(made.card)->setState(slot.rung.state);
            made.rung = slot.rung;
        }
        if (!made.holder) {
            made.rung = slot.rung;
            made.zoomable = slot.zoomable;
            made.holder = new QWidget(m_content);
            auto* column = new QVBoxLayout(made.holder);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            made.connector = connector(made.holder);
            column->addWidget(made.connector);
            // Copied for the click handler: the slot it comes from may be gone after a rebuild,
            // while the card lives on.
            const QString id = slot.rung.id();
            made.card = new RungCard(slot.rung, slot.zoomable, [this, id] {
                if (onSelect)
                    onSelect(id);
            }, made.holder);
            column->addWidget(made.card);
        }
        // Set at each placing, because a kept card can become the first of its group or stop being
        // so. The slot's height already leaves the connector out for a first card.
        made.connector->setVisible(!slot.first);
        made.holder->setGeometry(14, slot.top, inner, slot.height);
        made.holder->show();
        m_cards.append(made.card);
        kept.insert(slot.key, made);
    }
    // What is left was scrolled out of range or is no longer among the slots.
    for (Made& gone : m_made)
        drop(gone);
    m_made = std::move(kept);
}

} // namespace orlo
