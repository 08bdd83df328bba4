/*
 * Lays a full-window map of the shortcuts over its parent: a searchable list in a card, a caption
 * and a keyboard board, with strips above and below. One value, m_focus, drives the caption, the
 * lit keys and the state of the list rows. Hovering a row or key and holding modifiers reach it
 * through setFocusState, and refreshFocus then redraws all three. Searching or the footer button
 * rebuilds the list, which ends in refreshFocus as well. While shown, the view filters the whole
 * application's key events; Escape, Done and clicks on the backdrop end in the caller's onCancel.
 */
#include "Orlo/UI/KeyMap/KeyMapOverlayView.h"

#include "Orlo/UI/Chrome/GlassBacking.h"
#include "Orlo/UI/KeyMap/KeyMapColours.h"
#include "Orlo/UI/KeyMap/KeyMapRowView.h"
#include "Orlo/UI/KeyMap/KeyMapSectionView.h"
#include "Orlo/UI/KeyMap/KeyboardBoardView.h"
#include "OrloCore/Shortcuts/KeyMapShortcut.h"
#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The card's width and the row spacing also enter boardWidth, so changing either one changes the
// room left for the board.
constexpr qreal cardWidth = 330;
constexpr qreal mainRowSpacing = 36;
constexpr qreal boardGap = 5;

// Labels draw with WindowText and buttons with ButtonText; setting both lets one helper serve
// either.
void colourText(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, qreal pixels, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(KeyMapColours::font(pixels));
    colourText(l, colour);
    return l;
}

// A row of widgets that keeps clicks from reaching the backdrop.
std::pair<QWidget*, QHBoxLayout*> strip(QWidget* parent, const QMargins& margins, int spacing)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_NoMousePropagation);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return {widget, layout};
}

// The "globe" symbol before the layout's name.
QPixmap globe(const QColor& colour, qreal ratio)
{
    constexpr int size = 11;
    // Sized in device pixels and rounded up, so nothing is cut at fractional ratios: 11 at 1.5 is
    // 16.5 and gives 17. With the ratio set on the pixmap, the drawing below still works in units
    // of 11.
    QPixmap pixmap(qCeil(size * ratio), qCeil(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    const QRectF ball(0.5, 0.5, size - 1, size - 1);
    painter.drawEllipse(ball);
    // Taking 2.6 off each side turns the circle of 10 into an ellipse 4.8 wide, the globe's
    // meridian; the line after it is the equator.
    painter.drawEllipse(ball.adjusted(2.6, 0, -2.6, 0));
    painter.drawLine(QPointF(0.5, size / 2.0), QPointF(size - 0.5, size / 2.0));
    return pixmap;
}

// A colour square of the legend strip with its text.
QWidget* swatch(KeyMapKeyState state, const QString& text, const QColor& textColour, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QPixmap square(9, 9);
    square.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KeyMapColours::stateBase(state));
        painter.drawRoundedRect(QRectF(0, 0, 9, 9), 2, 2);
    }
    auto* mark = new QLabel(box);
    mark->setPixmap(square);
    layout->addWidget(mark);
    layout->addWidget(label(text, 11, textColour, box));
    return box;
}

// Decides which key events make eventFilter work out the held modifiers again.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

// A wrapping label as tall as its text at its width, and at least `minimum`.
void fitHeight(QLabel* label, int minimum = 0)
{
    // A width fixed by resizeEvent shows up as the maximum and counts at once, while width() may
    // still be the old one before the layout has run. Only a label without a limit is measured at
    // its present width.
    const int width = label->maximumWidth() < QWIDGETSIZE_MAX ? label->maximumWidth() : label->width();
    const QRect text = QFontMetrics(label->font()).boundingRect(QRect(0, 0, width, 100000),
                                                                Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    // With a minimum of 42, a text 32 high gives 42 and one 48 high gives 50. The fixed height
    // replaces the label's own hint, so this has to run after every change of text or width.
    label->setFixedHeight(std::max(minimum, text.height() + 2));
}

QSet<QString> idsOf(const QList<KeyMapRow>& rows)
{
    QSet<QString> ids;
    for (const KeyMapRow& row : rows)
        ids.insert(row.id.rawValue);
    return ids;
}

} // namespace

KeyMapOverlayView::KeyMapOverlayView(std::shared_ptr<const KeyboardLayoutSource> layout, std::function<void()> onCancel,
                                     QWidget* parent)
    : QWidget(parent)
    , m_layout(std::move(layout))
    , m_onCancel(std::move(onCancel))
{
    // A frosted backing under a white veil of 0.22 over the whole window.
    m_backdrop = new GlassBacking(GlassTreatment::glass(GlassMaterial::regular, 0.22, true), Qt::transparent,
                                  GlassBacking::rectangle(), this);
    // Mouse events pass through the backing, so a click on it reaches this view's mousePressEvent
    // and closes the map.
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backdrop->lower();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(34, 18, 34, 18);
    outer->setSpacing(0);
    // The build calls have to come before rebuildList at the end: it reads the search field made
    // here and fills the scroll area, footer, caption and board made further down.
    outer->addWidget(buildTopStrip());
    outer->addSpacing(10);
    outer->addStretch(1);

    auto* centring = new QHBoxLayout;
    centring->addStretch(1);
    auto* mainRow = new QWidget(this);
    mainRow->setMaximumWidth(1180);
    auto* mainLayout = new QHBoxLayout(mainRow);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(int(mainRowSpacing));
    mainLayout->addWidget(buildListCard(), 0, Qt::AlignTop);
    mainLayout->addWidget(buildHero(), 1);
    // A stretch of 100 against 1 on each side gives the row nearly all the width until it reaches
    // its maximum of 1180. What is left over goes to both sides equally and centres it.
    centring->addWidget(mainRow, 100);
    centring->addStretch(1);
    outer->addLayout(centring);

    outer->addSpacing(10);
    outer->addStretch(1);
    outer->addWidget(buildLegend());

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works while the focus is in the overlay or one of its children, not elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &KeyMapOverlayView::cancel);

    rebuildList();
}

KeyMapOverlayView::~KeyMapOverlayView()
{
    // Covers a view destroyed while still showing: by the time the base class hides it, this
    // class's hideEvent is no longer reached.
    removeModifierMonitor();
}

QWidget* KeyMapOverlayView::buildTopStrip()
{
    const auto [top, layout] = strip(this, QMargins(22, 0, 22, 0), 10);
    auto* symbol = new QLabel(top);
    symbol->setPixmap(globe(KeyMapColours::tertiaryText(palette()), devicePixelRatioF()));
    layout->addWidget(symbol);
    layout->addWidget(label(m_layout->displayName(), 12, KeyMapColours::secondaryText(palette()), top));
    layout->addStretch(1);
    m_search = new QLineEdit(top);
    m_search->setPlaceholderText(QStringLiteral("Search actions and keys"));
    m_search->setFixedWidth(220);
    // Every change of the text builds the list anew, and clearing the field returns to the list
    // chosen by m_showingAll.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    layout->addWidget(m_search);
    auto* done = new QPushButton(QStringLiteral("Done"), top);
    connect(done, &QPushButton::clicked, this, &KeyMapOverlayView::cancel);
    layout->addWidget(done);
    return top;
}

QWidget* KeyMapOverlayView::buildListCard()
{
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("keyMapCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setAttribute(Qt::WA_NoMousePropagation);
    m_card->setStyleSheet(QStringLiteral("#keyMapCard { background: rgba(255, 255, 255, 15); "
                                         "border: 1px solid rgba(255, 255, 255, 20); border-radius: 17px; }"));
    // Only a first size from the height at construction; resizeEvent sets it again.
    m_card->setFixedSize(int(cardWidth), int(cardHeight(height())));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar takes width from the card; the list still scrolls with the wheel.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(m_scroll, 1);

    auto* divider = new QWidget(m_card);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    // 0.25 * 0.4 leaves the line at a tenth of the text colour's strength.
    dividerPalette.setColor(QPalette::Window, KeyMapColours::withAlpha(KeyMapColours::primaryText(palette()), 0.25 * 0.4));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    m_footer = new QPushButton(m_card);
    m_footer->setFlat(true);
    m_footer->setCursor(Qt::PointingHandCursor);
    m_footer->setFont(KeyMapColours::font(11.5));
    const QColor secondary = KeyMapColours::secondaryText(palette());
    // The colour goes in through the style sheet that also sets border and padding. alpha() counts
    // from 0 to 255, so the secondary text's 0.6 is written as 153.
    m_footer->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 9px 0; color: rgba(%1, %2, %3, %4); }")
                                .arg(secondary.red())
                                .arg(secondary.green())
                                .arg(secondary.blue())
                                .arg(secondary.alpha()));
    m_footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_footer, &QPushButton::clicked, this, &KeyMapOverlayView::toggleShowingAll);
    layout->addWidget(m_footer);
    return m_card;
}

QWidget* KeyMapOverlayView::buildHero()
{
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addStretch(1);

    m_hero = new QWidget(column);
    // Keeps clicks on caption and board from closing the map. The surrounding column lacks the
    // attribute, so the empty space above and below the hero still counts as backdrop.
    m_hero->setAttribute(Qt::WA_NoMousePropagation);
    auto* layout = new QVBoxLayout(m_hero);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_headline = label(QString(), 30, KeyMapColours::primaryText(palette()), m_hero);
    m_headline->setFont(KeyMapColours::font(30, QFont::Bold));
    m_headline->setAlignment(Qt::AlignCenter);
    m_headline->setWordWrap(true);
    layout->addWidget(m_headline);
    m_body = label(QString(), 13, KeyMapColours::secondaryText(palette()), m_hero);
    m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_body->setWordWrap(true);
    // Room for a few lines even when the text is short, so the board does not jump as the caption
    // changes. The fitHeight calls for m_body repeat this 42 and have to match it.
    m_body->setMinimumHeight(42);
    layout->addWidget(m_body, 0, Qt::AlignHCenter);
    m_flag = label(QString(), 12, KeyMapColours::orange(), m_hero);
    m_flag->setAlignment(Qt::AlignCenter);
    m_flag->setWordWrap(true);
    layout->addWidget(m_flag, 0, Qt::AlignHCenter);
    layout->addSpacing(22 - 6);
    m_board = new KeyboardBoardView(m_layout, boardWidth(width()), boardGap, m_hero);
    // Leaving the keys reports no key and returns the map to its resting state. The list rows do
    // the same through hookUp in rebuildList.
    m_board->onHoverKey = [this](std::optional<PhysicalKey> key) {
        setFocusState(key ? KeyMapFocus::forKey(*key) : KeyMapFocus::resting());
    };
    layout->addWidget(m_board, 0, Qt::AlignHCenter);

    columnLayout->addWidget(m_hero, 0, Qt::AlignHCenter);
    columnLayout->addStretch(1);
    return column;
}

QWidget* KeyMapOverlayView::buildLegend()
{
    const auto [legend, layout] = strip(this, QMargins(0, 4, 0, 0), 16);
    const QColor tertiary = KeyMapColours::tertiaryText(palette());
    layout->addWidget(swatch(KeyMapKeyState::target, QStringLiteral("the key to press"), tertiary, legend));
    layout->addWidget(swatch(KeyMapKeyState::modifier, QStringLiteral("modifier held"), tertiary, legend));
    layout->addWidget(swatch(KeyMapKeyState::unreachable, QStringLiteral("your layout cannot reach it"), tertiary, legend));
    layout->addWidget(label(QStringLiteral("Hold Ctrl+Shift to light every one-key action"), 11, tertiary, legend));
    layout->addWidget(label(QStringLiteral("esc to close"), 11, tertiary, legend));
    layout->addStretch(1);
    return legend;
}

// The width left beside the card, held between 420 and 760; the 68 is the outer margin of 34 on
// both sides. An overlay of 1100 leaves 1100 - 330 - 36 - 68 = 666, one of 1200 would leave 766
// and gets 760, and one of 800 would leave 366 and gets 420.
qreal KeyMapOverlayView::boardWidth(qreal overlayWidth)
{
    return std::min(std::max(overlayWidth - cardWidth - mainRowSpacing - 68, 420.0), 760.0);
}

// Keeps 150 free for the strips and spacing: an overlay 800 high gives a card of 650, and one of
// 350 gives the floor of 240.
qreal KeyMapOverlayView::cardHeight(qreal overlayHeight)
{
    return std::max(overlayHeight - 150, 240.0);
}

QString KeyMapOverlayView::filter() const
{
    return m_search->text();
}

QString KeyMapOverlayView::headline() const
{
    return m_headline->text();
}

QString KeyMapOverlayView::body() const
{
    return m_body->text();
}

std::optional<QString> KeyMapOverlayView::flag() const
{
    // Asks whether the label itself was hidden, not whether it is on screen, so the answer is also
    // right while the overlay is not shown.
    return m_flag->isHidden() ? std::nullopt : std::optional(m_flag->text());
}

QList<KeyMapRowView*> KeyMapOverlayView::rowViews() const
{
    // The search goes through all levels, so it finds rows placed directly in the list as well as
    // those inside sections.
    return m_listContent ? m_listContent->findChildren<KeyMapRowView*>() : QList<KeyMapRowView*>();
}

// Replaces the whole list instead of changing it, so pointers to row views from before the call
// are no longer valid afterwards.
void KeyMapOverlayView::rebuildList()
{
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(11, 11, 11, 11);
    const auto hookUp = [this](KeyMapRowView* row) {
        row->onHoverRow = [this](std::optional<ShortcutID> id) {
            setFocusState(id ? KeyMapFocus::action(*id) : KeyMapFocus::resting());
        };
    };
    // A search looks through the full inventory even while the short list is chosen; m_showingAll
    // keeps its value meanwhile.
    if (m_showingAll || !filter().isEmpty()) {
        layout->setSpacing(14);
        for (const KeyMapColumn& column : KeyMapField::everythingElse(*m_layout, filter())) {
            auto* section = new KeyMapSectionView(column, content);
            for (KeyMapRowView* row : section->rows())
                hookUp(row);
            layout->addWidget(section);
        }
    } else {
        layout->setSpacing(1);
        for (const KeyMapRow& row : KeyMapField::essentials(*m_layout)) {
            auto* view = new KeyMapRowView(row, content);
            hookUp(view);
            layout->addWidget(view);
        }
    }
    layout->addStretch(1);
    m_scroll->setWidget(content); // deletes the previous list
    // Repeated on purpose of effect: QScrollArea::setWidget switches the background fill on, which
    // would cover the card's translucent surface.
    content->setAutoFillBackground(false);
    // Has to be set before refreshFocus, which reaches the rows through it.
    m_listContent = content;

    m_footer->setText(m_showingAll ? QStringLiteral("‹  The nine that matter most")
                                   : QStringLiteral("See all %1 shortcuts  ›").arg(ShortcutInventory::all().size()));
    // The new rows know nothing of the current focus; this gives them their legible and
    // highlighted states.
    refreshFocus();
}

void KeyMapOverlayView::setFocusState(KeyMapFocus focus)
{
    // Key repeat and repeated hover reports bring the same focus again; stopping here spares the
    // caption, board and rows a needless update.
    if (focus == m_focus)
        return;
    m_focus = std::move(focus);
    refreshFocus();
}

void KeyMapOverlayView::refreshFocus()
{
    const KeyMapCaption caption = KeyMapField::caption(m_focus, *m_layout);
    m_headline->setText(caption.headline);
    colourText(m_headline, caption.tone == Consequence::irreversible ? KeyMapColours::irreversibleHeadline()
                                                                     : KeyMapColours::primaryText(palette()));
    m_body->setText(caption.body);
    m_flag->setText(caption.flag.value_or(QString()));
    // A caption without a flag hides the label altogether, which is also how flag() tells that
    // there is none.
    m_flag->setVisible(caption.flag.has_value());
    fitHeight(m_headline);
    fitHeight(m_body, 42);
    fitHeight(m_flag);
    m_board->setStates(KeyMapField::keyStates(m_focus, *m_layout));

    // Without a value every row stays legible, as in the resting and action states. An empty set
    // is different: no shortcut matches the key or modifiers, and all rows become illegible.
    std::optional<QSet<QString>> legible;
    if (m_focus.kind == KeyMapFocus::Kind::key)
        legible = idsOf(KeyMapField::rows(m_focus.key, *m_layout));
    else if (m_focus.kind == KeyMapFocus::Kind::holding)
        legible = idsOf(KeyMapField::rows(m_focus.modifiers, *m_layout));
    for (KeyMapRowView* row : rowViews()) {
        row->setLegible(!legible || legible->contains(row->row().id.rawValue));
        // Only hovering a row highlights, and since ids are compared, the mark also survives a
        // rebuild of the list.
        row->setHighlighted(m_focus.kind == KeyMapFocus::Kind::action && m_focus.id == row->row().id);
    }
}

void KeyMapOverlayView::toggleShowingAll()
{
    // Clearing would otherwise fire textChanged and build the list once with the old m_showingAll,
    // only for it to be built again below.
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    m_showingAll = !m_showingAll;
    rebuildList();
}

void KeyMapOverlayView::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

void KeyMapOverlayView::installModifierMonitor()
{
    // Showing twice without hiding must not register twice, and without an application object
    // there is nothing to watch.
    if (m_monitorInstalled || !qApp)
        return;
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
}

void KeyMapOverlayView::removeModifierMonitor()
{
    // The application object may already be gone when the view is destroyed late; the flag is
    // reset either way.
    if (m_monitorInstalled && qApp)
        qApp->removeEventFilter(this);
    m_monitorInstalled = false;
}

bool KeyMapOverlayView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Installed on the application, this sees the events of every object, so all but key events
    // are passed on at once.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // True for ShortcutOverride too, the event with which Qt asks before a shortcut whether a
    // widget wants the key itself.
    const bool down = type != QEvent::KeyRelease;

    // Escape closes, whatever modifiers it carries, and goes nowhere else.
    if (down && key->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering a shortcut. Cancelling only on that press keeps onCancel from running for
        // both events.
        event->accept();
        if (type == QEvent::KeyPress)
            cancel();
        return true;
    }
    // The application's own chords do nothing while the map is open.
    if (down && KeyMapShortcut::isOrloChord(KeyPressReader::read(*key, *m_layout), m_layout)) {
        // Taken at the override as well as at the press, so neither a shortcut nor the focused
        // widget gets to act on the chord.
        event->accept();
        return true;
    }
    // The held modifiers changed.
    if (type != QEvent::ShortcutOverride && isModifierKey(key->key())) {
        // The override is left out above because the press that follows reports the same change.
        // Once nothing is held, only a holding focus falls back to resting; a hovered key or row
        // keeps its focus.
        const ModifierSet held = KeyPressReader::heldAfter(*key);
        if (!held.isEmpty())
            setFocusState(KeyMapFocus::holding(held));
        else if (m_focus.kind == KeyMapFocus::Kind::holding)
            setFocusState(KeyMapFocus::resting());
    }
    // Other keys and the modifiers themselves travel on, so typing in the search field works as
    // usual.
    return false;
}

void KeyMapOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The filter acts on the whole application, so it is in place only between show and hide.
    installModifierMonitor();
    // Typing filters the list straight away, without a click into the field.
    m_search->setFocus();
}

void KeyMapOverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    removeModifierMonitor();
}

void KeyMapOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The backdrop is in no layout, so its size has to follow by hand.
    m_backdrop->setGeometry(rect());
    m_card->setFixedSize(int(cardWidth), int(cardHeight(height())));
    const qreal board = boardWidth(width());
    m_board->setBoardWidth(board);
    // Body and flag stop at 640 for readable lines while the headline uses the board's full width:
    // a board of 760 gives texts of 640 and a headline of 760.
    const int textWidth = int(std::min(board, 640.0));
    m_body->setFixedWidth(textWidth);
    m_flag->setFixedWidth(textWidth);
    m_headline->setFixedWidth(int(board));
    // Heights depend on where the text wraps, so they are fitted only after the widths are set.
    fitHeight(m_headline);
    fitHeight(m_body, 42);
    fitHeight(m_flag);
}

void KeyMapOverlayView::mousePressEvent(QMouseEvent* event)
{
    // A click on the backdrop, outside the strips, the card and the caption.
    QWidget::mousePressEvent(event);
    // Presses on the strips, the card and the hero do not propagate, so they never get this far.
    cancel();
}

} // namespace orlo
