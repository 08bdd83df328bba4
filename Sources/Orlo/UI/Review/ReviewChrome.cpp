/*
 * Gives the review pages their tones, fonts, card and outline painting, scroll bar drawing and
 * small hand-painted widgets. Colours are worked out from a palette when asked for, and the tone
 * functions handed to PaletteTone let a widget's colours be worked out again instead of being
 * stored. The chip draws its box with paintCard, which itself draws through
 * drawRoundedRectInBands. In the chip and the meter, sizeHint and paintEvent measure the same text
 * in the same fonts, so the two must change together. The symbol pixmaps and the symbol label both
 * end in SymbolImage::paint.
 */
#include "Orlo/UI/Review/ReviewChrome.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orlo {

namespace ReviewChrome {

namespace {

QColor text(const QPalette& palette, qreal alpha)
{
    return ChromeColours::withAlpha(ChromeColours::primary(palette), alpha);
}

} // namespace

QColor cardFill(const QPalette& palette) { return text(palette, 0.045); }
QColor cardFillRaised(const QPalette& palette) { return text(palette, 0.085); }
// Takes no palette: a well is the same black at 16 per cent in a light and a dark theme, while the
// card fills and hairlines are tones of the primary colour.
QColor wellFill() { return QColor::fromRgbF(0, 0, 0, 0.16f); }
QColor hairline(const QPalette& palette) { return text(palette, 0.13); }
QColor hairlineLit(const QPalette& palette) { return text(palette, 0.28); }

QColor priorityColour(FindingPriority priority, const QPalette& palette)
{
    switch (priority) {
    case FindingPriority::mustFix:
        return ChromeColours::red();
    case FindingPriority::shouldFix:
        return ChromeColours::orange();
    // couldFix leaves the switch for the return below it, so every path returns a colour and the
    // compiler can still warn when a new priority has no case.
    case FindingPriority::couldFix:
        break;
    }
    return ChromeColours::secondary(palette);
}

QString priorityText(FindingPriority priority)
{
    switch (priority) {
    case FindingPriority::mustFix:
        return QStringLiteral("Must fix");
    case FindingPriority::shouldFix:
        return QStringLiteral("Should fix");
    case FindingPriority::couldFix:
        break;
    }
    return QStringLiteral("Could fix");
}

QColor secondaryAt(const QPalette& palette, qreal fraction)
{
    const QColor secondary = ChromeColours::secondary(palette);
    // The fraction scales the alpha the secondary colour already has: at a fraction of 0.25, a
    // secondary of alpha 0.6 comes out at 0.15, not 0.25.
    return ChromeColours::withAlpha(secondary, secondary.alphaF() * fraction);
}

// With monospaced set, nothing of the base font is kept: the system's fixed font replaces it
// before size and weight are applied.
QFont font(const QFont& base, qreal points, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
    // The size asked for is not the point size Qt gets: 10 becomes 7.5 and 11 becomes 8.25. It
    // must be above zero, as Qt refuses other point sizes.
    f.setPointSizeF(points * 0.75);
    f.setWeight(weight);
    return f;
}

void setTextColour(QWidget* widget, PaletteTone::Tone colour)
{
    PaletteTone::follow(widget, QPalette::WindowText, std::move(colour));
}

QLabel* caption(const QString& content, qreal points, PaletteTone::Tone colour, QWidget* parent, QFont::Weight weight,
                bool monospaced)
{
    QLabel* label = PlainText::label(content, parent);
    label->setFont(font(label->font(), points, weight, monospaced));
    setTextColour(label, std::move(colour));
    return label;
}

void standOnPageBackground(QWidget* page)
{
    // The appearance is read at each switch, not once.
    const auto background = [](const QPalette&) { return TerminalTheme::palette(DesktopAppearance::effective()).background; };
    const auto foreground = [](const QPalette&) { return TerminalTheme::palette(DesktopAppearance::effective()).foreground; };
    // Window and Base share one colour, and WindowText and Text another, so text fields that
    // inherit the palette blend into the page.
    PaletteTone::follow(page, QPalette::Window, background);
    PaletteTone::follow(page, QPalette::Base, background);
    PaletteTone::follow(page, QPalette::WindowText, foreground);
    PaletteTone::follow(page, QPalette::Text, foreground);
    // A child widget does not paint its Window colour by itself; without this the parent's
    // background would show through.
    page->setAutoFillBackground(true);
}

void paintCard(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& line)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one wide is centred on its path, so the path is drawn in by half a pixel: a box from 0
    // to 20 is outlined from 0.5 to 19.5 and its stroke fills exactly the outer pixels.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    drawRoundedRectInBands(painter, inner, radius);
    painter.restore();
}

// Draws with the painter's own pen and brush, and leaves antialiasing switched on for the caller.
void drawRoundedRectInBands(QPainter& painter, const QRectF& box, qreal radius)
{
    // The raster engine hands a fill of 96 runs or more (a card's outline
    // spans two a row) to its thread pool and waits for it: waking idle cores
    // took longer than the fill. Sixteen rows stay under that and are drawn
    // on this thread; each band is the same shape cut, so the same pixels.
    constexpr int band = 16;
    painter.setRenderHint(QPainter::Antialiasing);
    // Room for the half of the outline that lies outside the box, rounded out to whole pixels: a
    // box from 0.5 to 19.5 gives rows -1 to 20, hence two bands. A pen wider than two would have
    // its outer edge cut off by the bands.
    const QRect whole = box.adjusted(-1, -1, 1, 1).toAlignedRect();
    if (whole.height() <= band) {
        painter.drawRoundedRect(box, radius, radius);
        return;
    }
    for (int top = whole.top(); top <= whole.bottom(); top += band) {
        painter.save();
        // A clip the caller has set is narrowed, not replaced, so a partly covered card stays
        // covered. The save and restore around each band matter for the same reason: with the last
        // band's clip still set, the next would intersect it to nothing.
        painter.setClipRect(QRect(whole.left(), top, whole.width(), band), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.drawRoundedRect(box, radius, radius);
        painter.restore();
    }
}

namespace {

// The application's style, but a tall scroll bar is drawn a band of rows at a
// time, each band on an image of its own: its groove's gradient, a run a row,
// went to the raster engine's thread pool whenever the bar was painted, as it
// is each time it shows or its range changes. (The style sets clips of its
// own, so bands drawn through a clip on the bar would overlap.)
class BandedScrollBarStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the style it wraps, so it gets a fresh instance made by name,
    // never the application's own.
    BandedScrollBarStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
        // A widget does not own the style set on it, so the application object does.
        setParent(qApp);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override
    {
        constexpr int band = 48;
        const QRect whole = option->rect;
        if (control != CC_ScrollBar || whole.height() <= band) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatioF();
        for (int top = whole.top(); top <= whole.bottom(); top += band) {
            // The last strip is cut to what is left: a bar 100 high is drawn in strips of 48, 48
            // and 4.
            const QRect strip(whole.left(), top, whole.width(), std::min(band, whole.bottom() + 1 - top));
            // Sized in device pixels so the bar stays sharp: at a ratio of 2, a strip of 12 by 48
            // gets an image of 24 by 96.
            QImage image((QSizeF(strip.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialised pixels, which would show wherever the style paints
            // nothing.
            image.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image is drawn from.
                QPainter onStrip(&image);
                // The style still gets the whole bar's option, so groove and slider keep their
                // geometry in every strip; the shift brings this strip's rows onto the image and
                // the rest falls outside it.
                onStrip.translate(-strip.topLeft());
                QProxyStyle::drawComplexControl(control, option, &onStrip, widget);
            }
            painter->drawImage(strip.topLeft(), image);
        }
    }
};

} // namespace

void paintScrollBarInBands(QScrollBar* bar)
{
    // One for the application, made in its style when first asked for.
    static QPointer<QStyle> style;
    if (!style || style->name() != QApplication::style()->name())
        style = new BandedScrollBarStyle;
    // A style replaced above is not deleted, since bars set up earlier may still draw with it.
    bar->setStyle(style);
}

} // namespace ReviewChrome

PriorityChip::PriorityChip(FindingPriority priority, QWidget* parent)
    : QWidget(parent)
    , m_priority(priority)
{
    setFont(ReviewChrome::font(font(), 9.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PriorityChip::setPriority(FindingPriority priority)
{
    if (priority == m_priority)
        return;
    m_priority = priority;
    // The text's width differs between priorities, so the layout must ask for the size again; the
    // repaint alone would leave the old width.
    updateGeometry();
    update();
}

QString PriorityChip::text() const
{
    return ReviewChrome::priorityText(m_priority);
}

QSize PriorityChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Six pixels of room on each side of the text and two above and below.
    return QSize(metrics.horizontalAdvance(text()) + 12, metrics.height() + 4);
}

void PriorityChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = ReviewChrome::priorityColour(m_priority, palette());
    const qreal fill = m_priority == FindingPriority::couldFix ? 0.16 : 0.18;
    ReviewChrome::paintCard(painter, rect(), 4, ChromeColours::withAlpha(colour, fill), ChromeColours::withAlpha(colour, 0.45));
    // paintCard restores the painter, so the text's pen has to be set after it.
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The value is kept as given, not limited to the scale: 7 reads "7/5" beside five lit dots.
ConfidenceMeter::ConfidenceMeter(qint64 value, bool showsDots, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_showsDots(showsDots)
{
    setFont(ReviewChrome::font(font(), 10.5));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString());
}

void ConfidenceMeter::setValue(qint64 value)
{
    if (value == m_value)
        return;
    m_value = value;
    updateGeometry();
    update();
}

int ConfidenceMeter::litDots() const
{
    // Agrees with the dots painted: -1 lights none and 7 lights five, as the painting compares
    // positions 1 to 5 with the value.
    return int(std::clamp<qint64>(m_value, 0, 5));
}

QColor ConfidenceMeter::litColour() const
{
    return m_value <= 2 ? ChromeColours::orange() : ChromeColours::secondary(palette());
}

QSize ConfidenceMeter::sizeHint() const
{
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const int width = metrics.horizontalAdvance(QStringLiteral("Confidence "))
        + QFontMetrics(bold).horizontalAdvance(QString::number(m_value)) + metrics.horizontalAdvance(QStringLiteral("/5"));
    // The dots take a gap of 6, five dots of 5 and four gaps of 2.5, 41 in all, which is where
    // paintEvent's last dot ends.
    return QSize(width + (m_showsDots ? 6 + 5 * 5 + 4 * 2.5 : 0) + 1, metrics.height());
}

void ConfidenceMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = ChromeColours::secondary(palette());
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    int x = 0;
    // Centres the text's ascent and descent in the height: at height 20 with ascent 11 and descent
    // 3 the baseline is 14, leaving 3 above and 3 below.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    // Each run moves x on by its own font's width, so the next starts where it ended; the order of
    // the calls is the order on screen.
    const auto run = [&](const QString& text, const QFont& f, const QColor& c) {
        painter.setFont(f);
        painter.setPen(c);
        painter.drawText(x, baseline, text);
        x += QFontMetrics(f).horizontalAdvance(text);
    };
    run(QStringLiteral("Confidence "), font(), secondary);
    run(QString::number(m_value), bold, ChromeColours::primary(palette()));
    run(QStringLiteral("/5"), font(), secondary);
    if (!m_showsDots)
        return;
    qreal dx = x + 6;
    const qreal cy = height() / 2.0;
    painter.setPen(Qt::NoPen);
    for (int position = 1; position <= 5; ++position) {
        const bool lit = position <= m_value;
        painter.setBrush(lit ? litColour() : ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.16));
        painter.drawEllipse(QRectF(dx, cy - 2.5, 5, 5));
        // The dot's width of 5 and the gap of 2.5.
        dx += 7.5;
    }
}

} // namespace orlo

namespace orlo {

namespace ReviewSymbols {

QPixmap pixmap(const QString& name, qreal points, const QColor& colour, qreal devicePixelRatio)
{
    // Rounded up to whole device pixels: 10.5 points give a side of 11 at a ratio of 1 and 21 at
    // 2.
    const int side = int(std::ceil(points * devicePixelRatio));
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    SymbolImage::paint(painter, name, QRectF(0, 0, side, side), colour);
    painter.end();
    // Set after painting, because a painter opened on a pixmap with a ratio scales its
    // coordinates, and the box above is already in device pixels.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

// Holds one pixmap for plain and one for double density screens, and QIcon picks between them.
QIcon icon(const QString& name, qreal points, const QColor& colour)
{
    QIcon out;
    out.addPixmap(pixmap(name, points, colour, 1.0));
    out.addPixmap(pixmap(name, points, colour, 2.0));
    return out;
}

void followIcon(QAbstractButton* button, const QString& name, qreal points, PaletteTone::Tone tone)
{
    // The colour is fixed in an icon's pixmaps, so a changed palette needs a new icon, made here
    // from the button's own palette.
    PaletteTone::keep(button, [button, name, points, tone = std::move(tone)](const QPalette&) {
        button->setIcon(icon(name, points, tone(button->palette())));
    });
}

} // namespace ReviewSymbols

SymbolLabel::SymbolLabel(QString name, qreal points, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_points(points)
    , m_colour(std::move(colour))
{
    // Clicks and hovers pass to the widget beneath, so a symbol laid over a button does not block
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The colour is left invalid, as a set tone takes its place in paintEvent.
SymbolLabel::SymbolLabel(QString name, qreal points, PaletteTone::Tone tone, QWidget* parent)
    : SymbolLabel(std::move(name), points, QColor(), parent)
{
    m_tone = std::move(tone);
}

// Repaints even for an equal tone, since two std::function values cannot be compared.
void SymbolLabel::setSymbol(const QString& name, PaletteTone::Tone tone)
{
    m_name = name;
    m_tone = std::move(tone);
    update();
}

void SymbolLabel::setSymbol(const QString& name, const QColor& colour)
{
    // With a tone set, the stored colour is not the one on screen, so an equal colour does not
    // mean nothing changed.
    if (name == m_name && colour == m_colour && !m_tone)
        return;
    m_name = name;
    m_colour = colour;
    // A tone left in place would win over the new colour in paintEvent.
    m_tone = {};
    update();
}

void SymbolLabel::setTone(std::function<QColor(const QPalette&)> tone)
{
    m_tone = std::move(tone);
    update();
}

QSize SymbolLabel::sizeHint() const
{
    const int side = int(std::ceil(m_points));
    return QSize(side, side);
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Shrinks to fit a smaller widget and stays centred: 14 points in a widget of 20 by 10 give a
    // side of 10, starting 5 from the left.
    const qreal side = std::min<qreal>(m_points, std::min(width(), height()));
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    SymbolImage::paint(painter, m_name, box, m_tone ? m_tone(palette()) : m_colour);
}

ReviewSpinner::ReviewSpinner(qreal points, QWidget* parent)
    : QWidget(parent)
    , m_points(points)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 milliseconds make a turn in just under a second.
        m_step = (m_step + 1) % 12;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReviewSpinner::sizeHint() const
{
    const int side = int(std::ceil(m_points));
    return QSize(side, side);
}

bool ReviewSpinner::isTurning() const
{
    return m_timer->isActive();
}

void ReviewSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs while the spinner is shown and stops when it is hidden, so isTurning follows
    // visibility and a hidden spinner costs no wake-ups.
    m_timer->start();
}

void ReviewSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void ReviewSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two less leaves a pixel on each side for the outer half of the 1.8 wide pen.
    const qreal side = std::min<qreal>(m_points, std::min(width(), height())) - 2;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(QPen(ChromeColours::secondary(palette()), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and grow anticlockwise, so the minus turns the
    // three-quarter arc clockwise: step 3 starts at -90 degrees. Step 11 is at -330, and the
    // return to 0 is the next 30 degrees, with no jump.
    painter.drawArc(box, -m_step * 30 * 16, 270 * 16);
}

} // namespace orlo
