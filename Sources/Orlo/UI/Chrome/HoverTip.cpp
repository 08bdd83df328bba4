/*
 * Shows a delayed tooltip for any widget through one shared window. A tip object filters its
 * widget's events: entering starts a timer and begins watching the application for clicks, and the
 * timer's end hands the text and pointer position to the window. Leaving, hiding, a click or
 * destruction all end in the same cancel step. The window measures and paints with the same
 * line-breaking function, so its size fits what it draws.
 */
#include "Orlo/UI/Chrome/HoverTip.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>

namespace orlo {

namespace {

constexpr qreal maxTextWidth = 320;
constexpr int maxLines = 3;
constexpr qreal padX = 7;
constexpr qreal padY = 4;

QFont tipFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

// The text's lines at the width, at most three, the last elided when cut.
QStringList tipLines(const QString& text, const QFont& font)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, as it decides where the line
        // breaks.
        line.setLineWidth(maxTextWidth);
        // The third line takes all the remaining text, not just its own share, so the ellipsis
        // appears when something is really cut. A text of five lines keeps its first two and
        // elides the rest into the third.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, maxTextWidth));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// The guarded pointer turns null when the window is deleted at quit, so a stale address is never
// returned. Callers should ask each time rather than keep the reference.
HoverTipWindow& HoverTipWindow::shared()
{
    static QPointer<HoverTipWindow> window;
    if (!window)
        window = new HoverTipWindow;
    return *window;
}

// The window must not catch the pointer: if it did, the widget below would get a leave event and
// take the tip down again.
HoverTipWindow::HoverTipWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFont(tipFont());
    // Lives for the rest of the process, with the application.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

QSize HoverTipWindow::fittingSize(const QString& text, const QFont& font)
{
    const QStringList lines = tipLines(text, font);
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    width = std::min(width, maxTextWidth);
    return QSize(int(std::ceil(width + 2 * padX)), int(std::ceil(lines.size() * metrics.lineSpacing() + 2 * padY)));
}

QRect HoverTipWindow::frame(const QPoint& point, const QSize& size, const std::optional<QRect>& available)
{
    int x = point.x() + 2;
    int y = point.y() + 22;
    if (available) {
        if (x <= available->left() + 4)
            x = available->left() + 4;
        // QRect's right edge is its last pixel, hence the + 1. On a screen 0 to 1919, a 200-wide
        // tip for a pointer at 1800 would start at 1802 and moves to 1920 - 200 - 4 = 1716.
        if (available->right() + 1 - size.width() - 4 < x)
            x = available->right() + 1 - size.width() - 4;
        if (y + size.height() > available->bottom() + 1 - 4)
            y = point.y() - 18 - size.height();
    }
    return QRect(QPoint(x, y), size);
}

void HoverTipWindow::show(const QString& text, const QPoint& point)
{
    m_text = text;
    const QSize size = fittingSize(text, font());
    std::optional<QRect> available;
    // A point on no screen leaves the area empty, and the tip is placed unadjusted.
    if (QScreen* screen = QGuiApplication::screenAt(point))
        available = screen->availableGeometry();
    setGeometry(frame(point, size, available));
    // Needed when the window is already visible at the same size and only the text differs.
    update();
    QWidget::show();
    raise();
}

void HoverTipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 0.5 pen width, so the border's stroke stays inside the window.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.12), 0.5));
    painter.drawPath(shape);
    painter.setPen(ChromeColours::primary(palette()));
    const QFontMetricsF metrics(font());
    // Text is drawn from its baseline, so the first line starts one ascent below the padding.
    qreal y = padY + metrics.ascent();
    for (const QString& line : tipLines(m_text, font())) {
        painter.drawText(QPointF(padX, y), line);
        y += metrics.lineSpacing();
    }
}

HoverTip::HoverTip(QWidget* view, QString text)
    : QObject(view)
    , m_view(view)
    , m_text(std::move(text))
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(delayMilliseconds);
    // Checked again when the timer ends, since the widget may have been hidden or the text emptied
    // meanwhile. The pointer's position is the one at that moment, not at entry.
    connect(&m_pending, &QTimer::timeout, this, [this] {
        if (m_view && m_view->isVisible() && !m_text.isEmpty())
            HoverTipWindow::shared().show(m_text, QCursor::pos());
    });
    view->installEventFilter(this);
}

HoverTip::~HoverTip()
{
    cancel();
}

// May be called repeatedly and in any state. The window is left alone during shutdown, because
// asking for it could create a new one then.
void HoverTip::cancel()
{
    m_pending.stop();
    if (m_clickMonitor) {
        qApp->removeEventFilter(this);
        m_clickMonitor = false;
    }
    if (qApp && !QCoreApplication::closingDown())
        HoverTipWindow::shared().hideTip();
}

void HoverTip::installClickMonitor()
{
    if (m_clickMonitor)
        return;
    // Sees the events of every object in the application, so it is installed only from entry until
    // the next cancel.
    qApp->installEventFilter(this);
    m_clickMonitor = true;
}

bool HoverTip::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Any click of the application: the tip goes, the click proceeds.
        if (m_clickMonitor)
            cancel();
        break;
    case QEvent::Enter:
        // With the application filter on, events of other objects arrive here too, so the watched
        // object must be compared.
        if (watched == m_view) {
            m_pending.start();
            installClickMonitor();
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (watched == m_view)
            cancel();
        break;
    default:
        break;
    }
    return false;
}

// Keeps one tip per widget by reusing a direct child; a tip on a nested widget is not mistaken for
// it. New text reaches a pending tip, but one already on screen keeps its old text.
HoverTip* nativeHelp(QWidget* view, const QString& text)
{
    if (auto* existing = view->findChild<HoverTip*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->setText(text);
        return existing;
    }
    return new HoverTip(view, text);
}

} // namespace orlo
