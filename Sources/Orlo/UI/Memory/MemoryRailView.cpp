/*
 * Shows memory cards in a row that scrolls sideways and opens one of them in place. The rail owns
 * the state: m_expanded names the open card, setSpines rebuilds the cards from new data, and
 * toggle changes m_expanded and has applyExpanded pass it on. A card never opens itself; a click
 * or its collapse button calls back into toggle, and setOpen then swaps its whole face. Height
 * flows the other way: a changed face makes the strip's layout ask for a new size, which the
 * rail's event filter turns into updateGeometry. Card actions leave through the rail's Actions.
 */
#include "MemoryRailView.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "Orlo/UI/Memory/MemoryRailPresentation.h"
#include "Orlo/UI/Memory/PaperFaceParts.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// centre() computes scroll positions from these widths instead of from live geometry, so they must
// match what the faces really use: restingFace and openFace take their size from the same
// constants.
constexpr int restWidth = 272;
constexpr int restHeight = 48;
constexpr int openWidth = 460;
// Both the width of the edge bands and the strip's side margins, so the first and last cards clear
// the bands when the rail is scrolled fully to their end.
constexpr int fade = 18;
// A spring of 0.3 s that barely overshoots (damping 0.85).
QEasingCurve spring()
{
    QEasingCurve curve(QEasingCurve::OutBack);
    // This peaks about 0.5% past the end value: under one pixel on the 188 between 272 and 460.
    curve.setOvershoot(0.4);
    return curve;
}
constexpr int springMs = 300;

bool isReaper(const MemoryCardRecord& record)
{
    return record.author == QLatin1String("orlo-reaper");
}

QString css(const QColor& colour)
{
    // Alpha comes first, as Qt style sheets expect in eight-digit colours: opaque red gives
    // #ffff0000.
    return colour.name(QColor::HexArgb);
}

QPushButton* actionButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(PaperFaceParts::typeface(12, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 6px 4px; }")
                              .arg(css(PaperCardPalette::inkSoft())));
    return button;
}

// The rail's edges fade into the window behind it: a band of the window's own
// colour, clear towards the middle, laid over the cards. Under see-through
// glass the window's colour is the desktop's, and the edges stay sharp.
class RailEdges : public QWidget {
public:
    explicit RailEdges(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!GlassEnvironment::treatment(this).isOpaque())
            return;
        const QColor ground = TerminalTheme::palette(DesktopAppearance::effective()).chrome;
        // The same colour at zero alpha, so only the strength changes across the band and not the
        // hue.
        QColor clear = ground;
        clear.setAlpha(0);
        QPainter painter(this);
        QLinearGradient left(0, 0, fade, 0);
        left.setColorAt(0, ground);
        left.setColorAt(1, clear);
        painter.fillRect(QRect(0, 0, fade, height()), left);
        QLinearGradient right(width() - fade, 0, width(), 0);
        right.setColorAt(0, clear);
        right.setColorAt(1, ground);
        painter.fillRect(QRect(width() - fade, 0, fade, height()), right);
    }
};

} // namespace

// One card of the rail: the resting face, or the open face with the card
// file's sections and the actions.
class MemoryDeckCard : public QWidget {
public:
    MemoryDeckCard(RailSpine spine, const MemoryRailView::Actions& actions, std::function<void()> onToggle,
                   QWidget* parent)
        : QWidget(parent), m_spine(std::move(spine)), m_actions(actions), m_onToggle(std::move(onToggle))
    {
        setObjectName(QStringLiteral("memoryCard:") + m_spine.id());
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        showFace(false);
    }

    const RailSpine& spine() const { return m_spine; }
    bool isOpen() const { return m_open; }

    void setOpen(bool open, bool animated)
    {
        // applyExpanded calls this on every card, so an unchanged one must return here; otherwise
        // its face would be rebuilt, and an open card would read its file again.
        if (open == m_open)
            return;
        showFace(open);
        if (!animated)
            return;
        // The new face is already in place; only the cap on its chrome's width moves, from 272 to
        // 460 on opening. As a child of that chrome, the animation goes with it if the face is
        // swapped midway.
        auto* grow = new QPropertyAnimation(m_chrome, "maximumWidth", m_chrome);
        grow->setDuration(springMs);
        grow->setEasingCurve(spring());
        grow->setStartValue(open ? restWidth : openWidth);
        grow->setEndValue(open ? openWidth : restWidth);
        // Lifts the cap so the layout alone sets the width again. The lambda holds the chrome it
        // was started for, since m_chrome may point to a newer one by then.
        connect(grow, &QPropertyAnimation::finished, m_chrome, [chrome = m_chrome] { chrome->setMaximumWidth(QWIDGETSIZE_MAX); });
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // The file's text as read when the card last opened (none when closed).
    const std::optional<QString>& markdown() const { return m_markdown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_open && watched == m_chrome && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Toggling replaces m_chrome, the very object whose event is being filtered, so the
            // call waits until this event has been handled. With this as context it is dropped if
            // the card is destroyed first.
            if (m_onToggle)
                QTimer::singleShot(0, this, m_onToggle);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void showFace(bool open)
    {
        m_open = open;
        if (m_chrome) {
            // The old face may hold the button whose click led here, so it is taken out of the
            // layout now but deleted only once control is back in the event loop.
            m_chrome->hide();
            m_chrome->setParent(nullptr);
            m_chrome->deleteLater();
        }
        // Must come before openFace, which stores the freshly read text; clearing it later would
        // lose that.
        m_markdown.reset();
        QWidget* content = open ? openFace() : restingFace();
        m_chrome = new PaperCardChrome(content, !open, PaperCardSurface::paper, std::nullopt, this);
        // Only the resting face is clickable as a whole; the open one closes through its collapse
        // button.
        if (!open) {
            m_chrome->setCursor(Qt::PointingHandCursor);
            m_chrome->installEventFilter(this);
        }
        m_layout->addWidget(m_chrome, 0, Qt::AlignTop | Qt::AlignLeft);
    }

    QWidget* restingFace()
    {
        const MemoryCardRecord& record = m_spine.record;
        PaperCardFace::Content content;
        content.dotColour = isReaper(record) ? PaperCardPalette::brass() : PaperCardPalette::teal();
        content.byline = record.author;
        content.timestamp = record.createdAt;
        content.title = MemoryRailPresentation::spineTitle(record);
        content.excerpt = MemoryRailPresentation::restingQuote(m_spine);
        content.badge = m_spine.branchExists ? std::nullopt : std::optional<QString>(QStringLiteral("BRANCH GONE"));
        content.isDimmed = !m_spine.branchExists;
        content.tint = PaperCardTint::memory;
        auto* face = new PaperCardFace(content, QSize(restWidth, restHeight));
        face->setObjectName(QStringLiteral("restingFace"));
        return face;
    }

    QWidget* openFace()
    {
        using namespace PaperFaceParts;
        const MemoryCardRecord& record = m_spine.record;
        auto* face = new QWidget;
        face->setObjectName(QStringLiteral("openFace"));
        face->setFixedWidth(openWidth);
        auto* column = new QVBoxLayout(face);
        column->setContentsMargins(18, 16, 18, 16);
        column->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        header->addWidget(chip(isReaper(record) ? QStringLiteral("ORLO-REAPER") : QStringLiteral("AGENT"),
                               isReaper(record) ? PaperCardPalette::brassDeep() : PaperCardPalette::teal(), face),
                          0, Qt::AlignVCenter);
        QLabel* where = text(QString(), typeface(10, QFont::Normal, true), PaperCardPalette::inkSoft(), face);
        where->setObjectName(QStringLiteral("branchAge"));
        where->setWordWrap(false);
        // Captures copies, since the timer calls this long after openFace has returned and its
        // record reference is gone.
        const auto age = [where, branch = record.branch, at = record.createdAt] {
            where->setText(OutsideText::line(branch) + QStringLiteral(" \u00b7 ") + HomeAge::text(at));
        };
        age();
        // Owned by the label, so the ticking stops when the face is destroyed.
        auto* ticker = new QTimer(where);
        ticker->setInterval(1000);
        connect(ticker, &QTimer::timeout, where, age);
        ticker->start();
        header->addWidget(where, 0, Qt::AlignVCenter);
        header->addStretch(1);
        auto* collapse = new QToolButton(face);
        collapse->setObjectName(QStringLiteral("collapse"));
        collapse->setAutoRaise(true);
        collapse->setIcon(SymbolImage::icon(QStringLiteral("xmark"), PaperCardPalette::inkSoft(), 10));
        collapse->setToolTip(QStringLiteral("Collapse"));
        collapse->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(collapse, &QToolButton::clicked, this, [this] {
            if (m_onToggle)
                m_onToggle();
        });
        header->addWidget(collapse, 0, Qt::AlignVCenter);
        column->addLayout(header);
        column->addSpacing(10);
        column->addWidget(rule(face));
        column->addSpacing(12);
        column->addWidget(title(MemoryRailPresentation::spineTitle(record), !m_spine.branchExists, face));
        column->addSpacing(6);
        // spineTitle can use the objective as the heading, so a status with the same text is left
        // out: with no title, objective and status both "Fix login" would otherwise print it
        // twice.
        if (record.status && record.status != record.objective) {
            QLabel* status = text(*record.status, typeface(12), PaperCardPalette::ink(), face);
            status->setObjectName(QStringLiteral("cardStatus"));
            column->addWidget(status);
            column->addSpacing(12);
        }
        if (record.next)
            addNext(column, *record.next, face);

        // The card file, read once for this opening.
        m_markdown = m_actions.cardMarkdown ? m_actions.cardMarkdown(record.sessionId) : std::nullopt;
        // Title, status and next come from the record; the file adds only the sections below. With
        // no file or a failed parse the face simply lacks them, and the actions stay.
        const std::optional<MemoryCard> card = m_markdown ? MemoryCardMarkdown::parse(*m_markdown) : std::nullopt;
        const auto section = [&](const QString& label, const QString& body, bool mono) {
            column->addSpacing(12);
            column->addWidget(sectionLabel(label, face));
            column->addSpacing(5);
            // The local name hides PaperFaceParts::text from its own initialiser on, hence the
            // qualified call.
            QLabel* text = PaperFaceParts::text(body, mono ? typeface(10.5, QFont::Normal, true) : typeface(11.5),
                                                PaperCardPalette::ink(), face);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setObjectName(QStringLiteral("section:") + label);
            column->addWidget(text);
        };
        if (card) {
            if (card->decisions)
                section(QStringLiteral("DECISIONS"), *card->decisions, false);
            if (card->gotchas)
                section(QStringLiteral("GOTCHAS"), *card->gotchas, false);
            if (!card->touchedFiles.isEmpty())
                section(QStringLiteral("TOUCHED FILES"), card->touchedFiles.join(QLatin1Char('\n')), true);
        }

        column->addSpacing(14);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        auto* resume = new QPushButton(QStringLiteral("Resume"), face);
        resume->setObjectName(QStringLiteral("resume"));
        resume->setCursor(Qt::PointingHandCursor);
        resume->setFont(typeface(12, QFont::DemiBold));
        resume->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                             " padding: 6px 14px; }")
                                  .arg(css(PaperCardPalette::chipText()), css(PaperCardPalette::brass())));
        actions->addWidget(resume);
        QPushButton* transcript = actionButton(QStringLiteral("Transcript"), face);
        transcript->setObjectName(QStringLiteral("transcript"));
        actions->addWidget(transcript);
        QPushButton* keep = actionButton(QStringLiteral("Keep as note"), face);
        keep->setObjectName(QStringLiteral("keepAsNote"));
        keep->setIcon(SymbolImage::icon(QStringLiteral("text.badge.plus"), PaperCardPalette::inkSoft(), 13));
        keep->setToolTip(QStringLiteral("Open a project note prefilled from this card \u2014 it stays in docs/notes after the "
                                        "card is replaced"));
        actions->addWidget(keep);
        actions->addStretch(1);
        auto* trash = new QToolButton(face);
        trash->setObjectName(QStringLiteral("delete"));
        trash->setAutoRaise(true);
        trash->setCursor(Qt::PointingHandCursor);
        trash->setIcon(SymbolImage::icon(QStringLiteral("trash"), PaperCardPalette::rust(), 12));
        trash->setToolTip(QStringLiteral("Delete this memory card"));
        trash->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        actions->addWidget(trash);
        column->addLayout(actions);

        const MemoryCardRecord shown = record;
        connect(resume, &QPushButton::clicked, this, [this, shown] { call(m_actions.onResume, shown); });
        connect(transcript, &QPushButton::clicked, this, [this, shown] { call(m_actions.onTranscript, shown); });
        connect(keep, &QPushButton::clicked, this, [this, shown] { call(m_actions.onKeepAsNote, shown); });
        connect(trash, &QToolButton::clicked, this, [this, shown] { confirmDelete(shown); });
        return face;
    }

    void confirmDelete(const MemoryCardRecord& card)
    {
        // Nothing is deleted here: onDelete is reached only through the callback handed to the
        // alert, with a copy of the record.
        WindowAlert::open(this, QStringLiteral("deleteConfirmation"), QStringLiteral("Delete this memory card?"),
                          QStringLiteral("The card file is erased for good. If an older card exists ") + QStringLiteral("for ")
                              + OutsideText::line(card.branch) + QStringLiteral(", it takes this one's place."),
                          QStringLiteral("Cancel"), QStringLiteral("Delete"), [this, card] { call(m_actions.onDelete, card); });
    }

    static void call(const std::function<void(const MemoryCardRecord&)>& action, const MemoryCardRecord& card)
    {
        // A callback the host left unset makes its button do nothing, since calling an empty
        // std::function would throw.
        if (action)
            action(card);
    }

    RailSpine m_spine;
    // A reference to the rail's own member, not a copy, so the rail must outlive any click or
    // opening this card handles.
    const MemoryRailView::Actions& m_actions;
    std::function<void()> m_onToggle;
    QVBoxLayout* m_layout = nullptr;
    PaperCardChrome* m_chrome = nullptr;
    bool m_open = false;
    std::optional<QString> m_markdown;
};

MemoryRailView::MemoryRailView(QList<RailSpine> spines, Actions actions, QWidget* parent)
    : QScrollArea(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("memoryRail"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    m_row = new QHBoxLayout(m_strip);
    m_row->setContentsMargins(fade, 4, fade, 4);
    m_row->setSpacing(10);
    m_row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(m_strip);
    // As tall as its cards: an opened card is seen whole.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_strip->installEventFilter(this);
    // A child of the rail rather than of the scrolled strip, so the bands stay at the edges while
    // the cards move.
    m_edges = new RailEdges(this);
    // Runs after m_strip and m_row exist, because rebuild puts the cards into them.
    setSpines(std::move(spines));
    updateFade();
}

QSize MemoryRailView::sizeHint() const
{
    // The strip's layout gives the height, and the Fixed vertical policy holds the rail to it;
    // frameWidth counts twice, for the top and bottom edges.
    return {QScrollArea::sizeHint().width(), m_strip->sizeHint().height() + 2 * frameWidth()};
}

QSize MemoryRailView::minimumSizeHint() const
{
    return {QScrollArea::minimumSizeHint().width(), sizeHint().height()};
}

bool MemoryRailView::eventFilter(QObject* watched, QEvent* event)
{
    // A card opening, closing or growing: the rail takes its new height.
    if (watched == m_strip && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    // Passed on because QScrollArea filters the same strip itself to keep its scroll range
    // current.
    return QScrollArea::eventFilter(watched, event);
}

QWidget* MemoryRailView::card(const QString& id) const
{
    for (MemoryDeckCard* card : m_cards) {
        if (card->spine().id() == id)
            return card;
    }
    return nullptr;
}

void MemoryRailView::setSpines(const QList<RailSpine>& spines)
{
    // Same data keeps the present widgets, so an unchanged refresh neither resets an open face nor
    // reads its file again.
    if (spines == m_spines && m_cards.size() == spines.size())
        return;
    m_spines = spines;
    rebuild();
}

void MemoryRailView::rebuild()
{
    for (MemoryDeckCard* card : std::as_const(m_cards)) {
        // Hidden at once so the layout ignores it, and deleted later because a rebuild may start
        // inside one of this card's own callbacks.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (const RailSpine& spine : std::as_const(m_spines)) {
        auto* card = new MemoryDeckCard(spine, m_actions, [this, id = spine.id()] { toggle(id); }, m_strip);
        // m_expanded survives the rebuild, so the open card comes back open, without animation. If
        // its id is gone, no card opens, yet the id is kept and applies again should that card
        // return.
        card->setOpen(m_expanded == spine.id(), false);
        m_row->addWidget(card, 0, Qt::AlignTop);
        m_cards.append(card);
    }
}

void MemoryRailView::toggle(const QString& id)
{
    if (m_expanded == id) {
        m_expanded.reset();
        applyExpanded();
        return;
    }
    m_expanded = id;
    applyExpanded();
    // Queued for a later turn of the event loop, after the faces have been swapped. An id without
    // a card closes the open one, and centre then returns without scrolling.
    QTimer::singleShot(0, this, [this, id] { centre(id); });
}

void MemoryRailView::applyExpanded()
{
    for (MemoryDeckCard* card : std::as_const(m_cards))
        card->setOpen(m_expanded == card->spine().id(), isVisible());
}

void MemoryRailView::centre(const QString& id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i]->spine().id() == id)
            index = i;
    }
    if (index < 0)
        return;
    // Where the card will sit once the open card has grown and any other has
    // closed: every card before it rests.
    const int spacing = m_row->spacing();
    // Example with five cards and a viewport 800 wide: index 2 has left 18 + 2 * 282 = 582 and
    // total is 36 + 4 * 282 + 460 = 1624, so wanted is 582 + 230 - 400 = 412. The first card gives
    // -152, raised to 0; the last gives 976, lowered to 824. A strip narrower than the viewport
    // gives 0.
    const int left = fade + int(index) * (restWidth + spacing);
    const int total = 2 * fade + int(m_cards.size() - 1) * (restWidth + spacing) + openWidth;
    const int wanted = qBound(0, left + openWidth / 2 - viewport()->width() / 2, qMax(0, total - viewport()->width()));
    QScrollBar* bar = horizontalScrollBar();
    // Two animations on one bar would fight over its value. Stopping early does not emit finished,
    // so the old target isn't applied; the QPointer clears itself once the animation is deleted.
    if (m_scroll)
        m_scroll->stop();
    m_scroll = new QPropertyAnimation(bar, "value", this);
    m_scroll->setDuration(springMs);
    m_scroll->setEasingCurve(spring());
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(wanted);
    // The range grows with the card; the last step lands where it must.
    connect(m_scroll, &QPropertyAnimation::finished, bar, [bar, wanted] { bar->setValue(wanted); });
    m_scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void MemoryRailView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    updateFade();
}

void MemoryRailView::updateFade()
{
    // The viewport's geometry is in the rail's coordinates and m_edges is its sibling there, so
    // the two line up; raise keeps the bands on top.
    m_edges->setGeometry(viewport()->geometry());
    m_edges->raise();
}

} // namespace orlo
