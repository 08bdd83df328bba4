/*
 * Creates the parts of the full break once, then shows whatever setBreak() is given. setBreak()
 * stores the state, swaps the hosted page when the controller changes, rebuilds the cards if
 * needed and ends in relayout(), which also runs on each resize. The rebuild comes first because
 * the layout stacks the cards by their heights. Clicks go out through the m_actions callbacks and
 * change nothing here by themselves; the outcome shows when setBreak() is called again.
 */
#include "Orlo/Break/BreakOverlayView.h"

#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Orlo/Break/BreakCard.h"
#include "Orlo/Break/BreakLook.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Chrome/GlassBacking.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orlo {

namespace {

constexpr int columnPadding = 28;
constexpr int cardSpacing = 8;
constexpr int roundButton = 30;
constexpr int hintGap = 8;

// A round button of the switcher, or the shrink button: a symbol in a
// circle of the translucent material (or, selected, of the primary colour).
class RoundButton : public QToolButton {
public:
    RoundButton(QString symbol, int side, qreal glyph, QWidget* parent)
        : QToolButton(parent), m_symbol(std::move(symbol)), m_glyph(glyph)
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // Keeps mouse events the button does not accept from reaching the overlay, whose release
        // handler ends the break.
        setAttribute(Qt::WA_NoMousePropagation);
    }
    // Read when painting, so a change needs an update() after it, as in setBreak().
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = ChromeColours::primary(palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? primary : BreakLook::material(palette()));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Centres the symbol: a side of 30 and a glyph of 12 leave 9 all round.
        const QRectF box((width() - m_glyph) / 2, (height() - m_glyph) / 2, m_glyph, m_glyph);
        SymbolImage::paint(painter, m_symbol, box,
                           selected ? palette().color(QPalette::Window) : ChromeColours::secondary(palette()));
    }

private:
    QString m_symbol;
    qreal m_glyph;
};

// Under the player: its soft shadow, 14 down, and the black of the page's
// rounded frame with a faint light rim. Clicks pass through to the backdrop.
class PlayerShadow : public QWidget {
public:
    // relayout() gives this widget the player's rectangle grown by spread and moved down by drop,
    // and player() undoes that. The player therefore starts 30 - 14 = 16 below the widget's top
    // and ends 30 + 14 = 44 above its bottom, which leaves exactly the room the shadow needs.
    static constexpr int spread = 30;
    static constexpr int drop = 14;
    explicit PlayerShadow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Where the player is, in the shadow's coordinates.
    QRectF player() const { return QRectF(rect()).adjusted(spread, spread - drop, -spread, -spread - drop); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = player();
        constexpr int steps = 10;
        // Ten translucent layers from the widest (30 out) to the narrowest (3 out), each with
        // alpha 13 (12.75 rounded). The outer rim is covered once and the middle ten times, which
        // makes the soft falloff. The corner radius grows with the layer so that the curves stay
        // concentric.
        for (int i = steps; i >= 1; --i) {
            const qreal grow = spread * qreal(i) / steps;
            QPainterPath shadow;
            shadow.addRoundedRect(box.translated(0, drop).adjusted(-grow, -grow, grow, grow), 14 + grow, 14 + grow);
            painter.fillPath(shadow, QColor(0, 0, 0, qRound(255 * 0.5 / steps)));
        }
        QPainterPath frame;
        frame.addRoundedRect(box, 14, 14);
        painter.fillPath(frame, Qt::black);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.09)), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
    }
};

} // namespace

// Makes no feed surface yet: the first setBreak() does, as m_surface is still null then, even if
// the controller is the same.
BreakOverlayView::BreakOverlayView(NavigatorController* controller, QList<BreakProvider> providers, Actions actions,
                                   QWidget* parent)
    : QWidget(parent), m_providers(std::move(providers)), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("breakOverlay"));
    setAutoFillBackground(false);
    // Glass of the regular material under a black veil of 0.22; opaque, the
    // terminal chrome at 92%.
    const QColor chrome = ChromeColours::withAlpha(TerminalTheme::palette(DesktopAppearance::effective()).chrome, 0.92);
    m_backdrop = new GlassBacking(GlassTreatment::glass(GlassMaterial::regular, 0.22, false), chrome,
                                  GlassBacking::rectangle(), this);
    // Clicks fall through to the overlay itself, where mouseReleaseEvent() turns them into
    // onClose.
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("breakCardColumn"));
    m_overflow = new QLabel(m_column);
    m_overflow->setFont(BreakLook::font(10));
    QPalette tertiary = m_overflow->palette();
    tertiary.setColor(QPalette::WindowText, ChromeColours::tertiary(palette()));
    m_overflow->setPalette(tertiary);

    // One button per provider in the same order, since setBreak() matches the two lists by index.
    // Each click handler holds its own copy of the provider.
    for (const BreakProvider& provider : m_providers) {
        auto* button = new RoundButton(provider.symbolName, roundButton, 12, this);
        button->setObjectName(QStringLiteral("breakProvider:") + provider.id);
        button->setToolTip(provider.name);
        button->setAccessibleName(provider.name);
        connect(button, &QToolButton::clicked, this, [this, provider] {
            if (m_actions.onSelectProvider)
                m_actions.onSelectProvider(provider);
        });
        m_switcher.append(button);
    }

    m_playerShadow = new PlayerShadow(this);
    m_player = new QWidget(this);
    m_player->setObjectName(QStringLiteral("breakPlayer"));
    m_player->setAttribute(Qt::WA_NoMousePropagation);

    m_shrink = new RoundButton(QStringLiteral("arrow.down.right.and.arrow.up.left"), 26, 11, this);
    m_shrink->setObjectName(QStringLiteral("breakShrink"));
    m_shrink->setToolTip(tr("Shrink to a floating panel"));
    m_shrink->setAccessibleName(tr("Shrink the break to a floating panel"));
    connect(m_shrink, &QToolButton::clicked, this, [this] {
        if (m_actions.onShrink)
            m_actions.onShrink();
    });

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("breakHint"));
    m_hint->setFont(BreakLook::font(10));
    m_hint->setPalette(tertiary);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_controller = controller;
    if (!m_providers.isEmpty())
        m_provider = m_providers.constFirst();
}

BreakOverlayView::~BreakOverlayView()
{
    // The page goes back to its controller before the overlay's children go.
    delete m_surface;
}

void BreakOverlayView::setBreak(NavigatorController* controller, const BreakState& state, BreakMode mode,
                                const BreakProvider& provider)
{
    // Compares with the old state and mode, so it has to run before they are overwritten.
    const bool cardsChanged = state != m_state || mode != m_mode || m_cards.isEmpty() != state.cards.isEmpty();
    m_state = state;
    m_mode = mode;
    m_provider = provider;
    if (controller != m_controller.data() || !m_surface) {
        // Another feed: its page replaces the one hosted.
        delete m_surface;
        // With a null controller no new surface follows, and a stale pointer would be used by
        // relayout() and deleted again by the destructor.
        m_surface = nullptr;
        m_controller = controller;
        if (controller) {
            m_surface = new NavigatorSurface(controller, m_player);
            m_surface->setObjectName(QStringLiteral("breakFeed"));
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_surface->show();
        }
    }
    for (int i = 0; i < m_switcher.size() && i < m_providers.size(); ++i) {
        // The cast holds because the constructor puts nothing but RoundButton objects in
        // m_switcher.
        auto* button = static_cast<RoundButton*>(m_switcher.at(i));
        button->selected = m_providers.at(i) == provider;
        button->update();
    }
    m_hint->setText(state.cards.isEmpty() ? QStringLiteral("\u2191\u2193 next  \u00B7  esc close")
                                          : QStringLiteral("\u2191\u2193 next  \u00B7  \u21B5 jump  \u00B7  esc clear"));
    // Sending the same state again keeps the existing card widgets, so a press under way on one of
    // them is not lost.
    if (cardsChanged || m_cards.isEmpty())
        rebuildCards();
    relayout();
}

// Both rebuildCards() and relayout() ask this, so cards are made exactly when room is kept for
// them.
bool BreakOverlayView::columnShown() const { return m_mode == BreakMode::full && !m_state.cards.isEmpty(); }

QList<BreakCard*> BreakOverlayView::cards() const { return m_cards; }

// isVisible() also depends on the parents, so this is empty while the overlay is hidden, whatever
// the label holds.
QString BreakOverlayView::overflowText() const { return m_overflow->isVisible() ? m_overflow->text() : QString(); }

QString BreakOverlayView::hintText() const { return m_hint->text(); }

QRect BreakOverlayView::playerRect() const { return m_player->geometry(); }

double BreakOverlayView::playerScale(QSizeF available)
{
    const double w = available.width() - 160;
    const double h = available.height() - 28 - 160;
    if (w <= 0 || h <= 0)
        return 1;
    return std::min({w / playerSize.width(), h / playerSize.height(), 1.0});
}

void BreakOverlayView::rebuildCards()
{
    // A card may be the one whose button asked for this: it goes once the
    // click is over.
    for (BreakCard* card : std::as_const(m_cards)) {
        // Hidden at once because deleteLater() waits for the event loop, and the old card would
        // otherwise show among the new ones until then.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    if (columnShown()) {
        const qsizetype shown = std::min<qsizetype>(m_state.cards.size(), shownCards);
        for (qsizetype i = 0; i < shown; ++i) {
            const InboxRow& row = m_state.cards.at(i);
            // Copied for the dismiss handler, because row refers into m_state, which the next
            // setBreak() replaces.
            const QString id = row.id();
            auto* card = new BreakCard(
                row, [this] {
                    if (m_actions.onJump)
                        m_actions.onJump();
                },
                [this, id] {
                    if (m_actions.onDismissCard)
                        m_actions.onDismissCard(id);
                },
                m_column);
            card->show();
            m_cards.append(card);
        }
    }
    // Cards beyond the first four: 6 cards give 2, while 4 or fewer give 0 and hide the label.
    const qsizetype earlier = m_state.cards.size() >= shownCards + 1 ? m_state.cards.size() - shownCards : 0;
    m_overflow->setText(tr("+%1 earlier").arg(earlier));
    m_overflow->setVisible(columnShown() && earlier > 0);
}

void BreakOverlayView::relayout()
{
    const QRect area = rect();
    m_backdrop->setGeometry(area);
    const bool column = columnShown();
    m_column->setVisible(column);
    int left = 0;
    if (column) {
        // The cards are as wide as the column and stand out of it by its padding.
        m_column->setGeometry(0, 0, columnPadding + BreakCard::cardWidth, area.height());
        int y = columnPadding;
        for (BreakCard* card : std::as_const(m_cards)) {
            // Heights differ with the reason's lines. Cards 70 and 90 tall go at y 28 and 28 + 70
            // + 8 = 106, and what follows at 106 + 90 + 8 = 204.
            card->move(columnPadding, y);
            y += card->height() + cardSpacing;
        }
        m_overflow->adjustSize();
        m_overflow->move(columnPadding + 2, y);
        left = columnWidth;
    }
    // The switcher and the player, centred together in what is left.
    const QSizeF available(area.width() - left - switcherWidth - playerSpacing, area.height());
    // For an area of 1400 x 900 with the column shown, 1400 - 300 - 38 - 10 = 1052 is available
    // and the scale is 0.83. The player becomes 513 x 712 and the group 561 wide, starting at 300
    // + (1100 - 561) / 2 = 569, which puts the player at x 617 and y 94.
    m_scale = playerScale(available);
    const QSize player(qRound(playerSize.width() * m_scale), qRound(playerSize.height() * m_scale));
    // There is one gap fewer than buttons: three take 3 * 30 + 2 * 8 = 106. The max keeps an empty
    // switcher from counting a negative gap.
    const int switcherHeight = int(m_switcher.size()) * roundButton + std::max<int>(0, int(m_switcher.size()) - 1) * cardSpacing;
    const int groupWidth = switcherWidth + playerSpacing + player.width();
    const int x = left + (area.width() - left - groupWidth) / 2;
    int sy = (area.height() - switcherHeight) / 2;
    for (QToolButton* button : std::as_const(m_switcher)) {
        button->move(x + (switcherWidth - roundButton) / 2, sy);
        sy += roundButton + cardSpacing;
    }
    m_player->setGeometry(x + switcherWidth + playerSpacing, (area.height() - player.height()) / 2, player.width(),
                          player.height());
    m_playerShadow->setGeometry(m_player->geometry().adjusted(-PlayerShadow::spread, -PlayerShadow::spread + PlayerShadow::drop,
                                                              PlayerShadow::spread, PlayerShadow::spread + PlayerShadow::drop));
    if (m_surface) {
        // The page lays out at the player's natural size and is shrunk by
        // the engine's zoom, never by a transform of the widget.
        m_surface->setGeometry(m_player->rect());
        m_surface->setScale(m_scale);
    }
    // The small texts in the tertiary style of the palette drawn with now.
    QPalette tertiary = m_hint->palette();
    tertiary.setColor(QPalette::WindowText, ChromeColours::tertiary(palette()));
    m_hint->setPalette(tertiary);
    m_overflow->setPalette(tertiary);
    m_shrink->move(area.width() - 16 - m_shrink->width(), 16);
    // Fits the label to its current text first, as the centring below uses its width.
    m_hint->adjustSize();
    m_hint->move((area.width() - m_hint->width()) / 2, area.height() - hintGap - m_hint->height());
    // The shadow paints the player's black frame, so it has to lie below the page yet above the
    // backdrop.
    m_playerShadow->stackUnder(m_player);
    m_backdrop->lower();
}

void BreakOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Accepting keeps the press from going on to the parent widget and makes the matching release
// arrive here.
void BreakOverlayView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void BreakOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the backdrop reaches here: the cards, switcher, player and
    // shrink button keep their clicks.
    event->accept();
    // Releasing outside the overlay calls the click off, and buttons other than the left one do
    // not end the break.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_actions.onClose)
        m_actions.onClose();
}

} // namespace orlo
