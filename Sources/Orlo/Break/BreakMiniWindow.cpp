/*
 * Builds the small floating window of the break and paints its plate and the feed's frame.
 * render() stores the state and asks for a repaint, and each paint works out the edge's colour and
 * width from it. Enter and leave events set the hover flag, which shows the chips and, when the
 * cards give no accent, brightens the edge. Chip clicks leave through the two callbacks, and each
 * show marks the window again for every desktop.
 */
#include "Orlo/Break/BreakMiniWindow.h"

#include "OrloCore/Overlays/BreakField.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"
#include "Orlo/Break/BreakLook.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace orlo {

namespace {

constexpr int chipSide = 22;

class Chip : public QToolButton {
public:
    Chip(QString symbol, QWidget* parent) : QToolButton(parent), m_symbol(std::move(symbol))
    {
        setFixedSize(chipSide, chipSide);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BreakLook::material(palette()));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Centres the symbol: 6.5 + 9 + 6.5 makes the 22 of chipSide, so the two change together.
        SymbolImage::paint(painter, m_symbol, QRectF(6.5, 6.5, 9, 9), ChromeColours::secondary(palette()));
    }

private:
    QString m_symbol;
};

// Waits for the server's reply. The 0 lets it create a name it does not know yet, so a missing
// reply is what gives XCB_ATOM_NONE here. The reply is ours to free, and freeing null does
// nothing.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

} // namespace

// With a null feed m_surface stays null and the black frame is left empty. Either callback may be
// empty too.
BreakMiniWindow::BreakMiniWindow(NavigatorController* feed, std::function<void()> onGrow, std::function<void()> onClose,
                                 QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_onGrow(std::move(onGrow))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("breakMiniWindow"));
    setWindowTitle(tr("Break"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // The feed plus the margin on both sides: 310 + 2 * 12 = 334 wide, 430 + 2 * 12 = 454 tall.
    setFixedSize(windowSize);
    setCursor(Qt::OpenHandCursor);

    if (feed) {
        m_surface = new NavigatorSurface(feed, this);
        m_surface->setObjectName(QStringLiteral("breakFeed"));
        m_surface->setGeometry(QRect(QPoint(margin, margin), feedSize));
        // Laid out at the player's natural size, shown at half by the
        // engine's zoom.
        m_surface->setScale(feedScale);
        // Without its own cursor the child would inherit the open hand and promise a drag over the
        // feed.
        m_surface->setCursor(Qt::ArrowCursor);
    }

    m_grow = new Chip(QStringLiteral("arrow.up.left.and.arrow.down.right"), this);
    m_grow->setObjectName(QStringLiteral("breakMiniGrow"));
    m_grow->setToolTip(tr("Back to full screen (%1)").arg(ChordText::of(ShortcutID::breakOverlay)));
    m_grow->setAccessibleName(tr("Grow the break to full screen"));
    m_close = new Chip(QStringLiteral("xmark"), this);
    m_close->setObjectName(QStringLiteral("breakMiniClose"));
    m_close->setToolTip(tr("End the break"));
    m_close->setAccessibleName(tr("End the break"));
    // Placed from the right edge inwards: this chip at 334 - 18 - 22 = 294, the grow chip at 294 -
    // 6 - 22 = 266.
    m_close->move(windowSize.width() - 18 - chipSide, 18);
    m_grow->move(m_close->x() - 6 - chipSide, 18);
    connect(m_grow, &QToolButton::clicked, this, [this] {
        if (m_onGrow)
            m_onGrow();
    });
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    // Has to come after both chips exist, as it hides them.
    setHovering(false);
}

BreakMiniWindow::~BreakMiniWindow()
{
    // The page goes back to its controller before the window's children go.
    delete m_surface;
}

void BreakMiniWindow::render(const BreakState& state)
{
    m_state = state;
    update();
}

void BreakMiniWindow::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_grow->setVisible(hovering);
    m_close->setVisible(hovering);
    if (hovering) {
        // The chips lie within the feed's area, so they have to be above the surface to be seen.
        m_grow->raise();
        m_close->raise();
    }
    update();
}

QColor BreakMiniWindow::edgeColour() const
{
    // An accent from the cards wins over hovering, which only changes the white rim's alpha.
    const std::optional<BreakAccent> accent = BreakField::edgeAccent(m_state.cards);
    if (!accent)
        return QColor(255, 255, 255, qRound(255 * (m_hovering ? 0.24 : 0.10)));
    switch (*accent) {
    case BreakAccent::urgent:
        return ChromeColours::withAlpha(ChromeColours::orange(), 0.85);
    case BreakAccent::failure:
        return ChromeColours::withAlpha(ChromeColours::red(), 0.80);
    case BreakAccent::neutral:
        break;
    }
    return ChromeColours::withAlpha(BreakLook::blue(), 0.70);
}

qreal BreakMiniWindow::edgeWidth() const { return m_state.cards.isEmpty() ? 1 : 2; }

void BreakMiniWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal edge = edgeWidth();
    QPainterPath plate;
    // A pen is centred on its path, so the plate is inset by half the edge: at width 2 the path
    // runs 1 pixel in and the stroke ends at the window's border.
    plate.addRoundedRect(QRectF(rect()).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), 18, 18);
    painter.fillPath(plate, BreakLook::material(palette()));
    painter.setPen(QPen(edgeColour(), edge));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(plate);
    // The feed's frame: black behind the page, a faint light rim.
    QPainterPath feed;
    feed.addRoundedRect(QRectF(QPoint(margin, margin), feedSize), 9, 9);
    painter.fillPath(feed, Qt::black);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.10)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(feed);
}

void BreakMiniWindow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void BreakMiniWindow::leaveEvent(QEvent* event)
{
    // Moving onto a chip sends no leave event here, because the chips are children, so they do not
    // vanish under the pointer.
    QWidget::leaveEvent(event);
    setHovering(false);
}

void BreakMiniWindow::mousePressEvent(QMouseEvent* event)
{
    // A press on the rim moves the window: the window system's own move
    // where it offers one, by hand otherwise.
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    // Where in the window the press landed. Pressed at (500, 300) with the window at (400, 250) it
    // is (100, 50), so a pointer at (520, 310) moves the window to (420, 260).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void BreakMiniWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

void BreakMiniWindow::mouseReleaseEvent(QMouseEvent*) { m_dragOffset.reset(); }

void BreakMiniWindow::showEvent(QShowEvent* event)
{
    // Done on every show, since a window manager following EWMH removes the state property when
    // the window is withdrawn.
    QWidget::showEvent(event);
    markSticky();
}

void BreakMiniWindow::markSticky()
{
    // On every desktop: the state is written before the window manager
    // reads it and asked of a running one.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Null on platforms other than X11, where the method then does nothing.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !windowHandle())
        return;
    const xcb_window_t window = xcb_window_t(winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE)
        return;
    xcb_get_property_reply_t* current =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    QList<xcb_atom_t> atoms;
    if (current) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current));
        // The length is in bytes, so 12 bytes are 3 atoms. The values are copied because they live
        // inside the reply freed next.
        atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(current) / int(sizeof(xcb_atom_t)));
        free(current);
    }
    // The property is replaced as a whole, so the states read above are written back with sticky
    // added, and sticky is not listed twice.
    if (!atoms.contains(sticky)) {
        atoms.append(sticky);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // For a window already mapped, the window manager expects a message to the root rather than a
    // changed property. Zeroing leaves data32[2] at 0, meaning no second state to change.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = 1; // add
    message.data.data32[1] = sticky;
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb queues requests, so without the flush these could wait until something else sends them.
    xcb_flush(connection);
}

} // namespace orlo
