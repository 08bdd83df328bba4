/*
 * Draws a centred card with a large entry field and a list of rows, and turns what the user does
 * there into signals. The view decides nothing itself: edits, arrow keys, Escape, Return, row
 * clicks and presses beside the controls are emitted, and the owner answers by calling setRows.
 * The keys are caught by an event filter on the field, before the field handles them. setRows and
 * resizing both end in place, which works out the card's size and position from the rows now
 * visible and the room available.
 */
#include "Orlo/UI/Browser/NavigatorStartPage.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlo {

namespace {

class Magnifier : public QWidget {
public:
    explicit Magnifier(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is read from the palette at each paint, so a changed theme shows at the next
        // repaint.
        SymbolImage::paint(painter, QStringLiteral("magnifyingglass"), QRectF(rect()), ChromeColours::secondary(palette()));
    }
};

// The card: translucent fill, 12-point corners, a hairline edge.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen 1 wide is centred on its path. Moving the path in by half a unit keeps the whole
        // edge inside the widget instead of cutting off its outer half.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.94f);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.14), 1));
        painter.drawPath(shape);
    }
};

} // namespace

NavigatorStartPage::NavigatorStartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigatorStartPage"));
    setAutoFillBackground(true);
    m_card = new Card(this);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 64));
    m_card->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* fieldRow = new QHBoxLayout();
    fieldRow->setContentsMargins(16, 14, 16, 14);
    fieldRow->setSpacing(10);
    fieldRow->addWidget(new Magnifier(m_card));
    m_field = new QLineEdit(m_card);
    m_field->setObjectName(QStringLiteral("startField"));
    m_field->setPlaceholderText(QStringLiteral("Search or enter address"));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont large = m_field->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_field->setFont(large);
    // The field's own base is made transparent so that the card's fill shows through it.
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    // The filter lets this page see the field's key presses first; without it the arrow keys,
    // Escape and Return would not become signals.
    m_field->installEventFilter(this);
    fieldRow->addWidget(m_field, 1);
    column->addLayout(fieldRow);
    m_divider = new QFrame(m_card);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    PaletteTone::followText(m_divider, QPalette::WindowText, 0.12);
    column->addWidget(m_divider);
    m_list = new LauncherList(LauncherList::Scale::roomy, m_card);
    column->addSpacing(6);
    column->addWidget(m_list);
    column->addSpacing(6);
    connect(m_field, &QLineEdit::textEdited, this, &NavigatorStartPage::textEdited);
    connect(m_list, &LauncherList::committed, this, &NavigatorStartPage::rowCommitted);
    // Starts without rows: divider and list are hidden and the card gets its first geometry. This
    // has to come last, as setRows uses the divider, the list and the card's layout.
    setRows({}, std::nullopt);
}

// An area 1000 wide gives 560, one of 400 gives 368, and one of 20 gives 0 rather than a negative
// width.
int NavigatorStartPage::cardWidth(int areaWidth) { return std::min(std::max(areaWidth - 32, 0), 560); }

// Hidden widgets take no part in the layout's size hint, so hiding the list and divider before
// place makes the card shrink to the field and its spacing.
void NavigatorStartPage::setRows(const QList<DormantRow>& rows, std::optional<int> highlighted)
{
    m_list->setRows(rows, highlighted);
    m_divider->setVisible(!rows.isEmpty());
    m_list->setVisible(!rows.isEmpty());
    place();
}

void NavigatorStartPage::place()
{
    const int width = cardWidth(this->width());
    m_card->setFixedWidth(width);
    // The height is the layout's wish, cut to the page less 32. A wish of 300 in a page 600 high
    // gives 300 at top 150; in a page 200 high it gives 168 at top 16.
    const int wanted = m_card->layout()->sizeHint().height();
    const int height = std::min(wanted, std::max(this->height() - 32, 0));
    m_card->setGeometry((this->width() - width) / 2, std::max((this->height() - height) / 2, 16), width, height);
}

void NavigatorStartPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Presses that the child widgets ignore come up to this page, those on bare parts of the card
// among them.
void NavigatorStartPage::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    emit clickedAround();
}

// Returning true ends the key's handling here, so the field neither moves its cursor on Up or Down
// nor emits returnPressed. Other keys go on to the field as usual.
bool NavigatorStartPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            emit moved(-1);
            return true;
        case Qt::Key_Down:
            emit moved(1);
            return true;
        case Qt::Key_Escape:
            emit escaped();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit submitted();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
