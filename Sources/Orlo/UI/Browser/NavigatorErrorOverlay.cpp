/*
 * Covers a failed page with a symbol, the failure's message, its address and a Retry button,
 * centred between two stretches. setFailure fills in the texts and keeps the full address, from
 * which elideAddress cuts a fitting one again at each resize.
 */
#include "Orlo/UI/Browser/NavigatorErrorOverlay.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Reads the palette at each paint, so the symbol follows a change of colours.
class Symbol : public QWidget {
public:
    explicit Symbol(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SymbolImage::paint(painter, QStringLiteral("wifi.exclamationmark"), QRectF(rect()), ChromeColours::secondary(palette()));
    }
};

} // namespace

NavigatorErrorOverlay::NavigatorErrorOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigatorErrorOverlay"));
    // Without a filled background, whatever lies behind the overlay would show through.
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new Symbol(this), 0, Qt::AlignHCenter);
    m_message = new QLabel(this);
    // Plain text keeps markup in a message from being interpreted; the address label does the
    // same.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_message);
    m_address = new QLabel(this);
    m_address->setTextFormat(Qt::PlainText);
    QFont caption = m_address->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_address->setFont(caption);
    PaletteTone::followText(m_address, QPalette::WindowText, 0.38);
    m_address->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_address);
    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setObjectName(QStringLiteral("prominent"));
    m_retry->setDefault(true);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &NavigatorErrorOverlay::retry);
}

void NavigatorErrorOverlay::setFailure(const NavigatorFailure& failure)
{
    m_message->setText(failure.message());
    m_fullAddress = failure.url() ? failure.url()->toString() : QString();
    // A failure without an address hides the label.
    m_address->setVisible(failure.url().has_value());
    elideAddress();
}

void NavigatorErrorOverlay::elideAddress()
{
    // The 48 are the column's two side margins. A width of 300 leaves 252 for the address; very
    // narrow widths still count as 40.
    m_address->setText(m_address->fontMetrics().elidedText(m_fullAddress, Qt::ElideMiddle, std::max(width() - 48, 40)));
    m_address->setToolTip(QString());
}

void NavigatorErrorOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideAddress();
}

} // namespace orlo
