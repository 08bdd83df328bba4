/*
 * Picks which update card to show, if one is due, and builds and paints it. The functions in
 * UpdateCard are pure: state() turns the window's facts into a state or nothing, and the others
 * give the words and symbol for a state. The constructor reads those once, so a change of state
 * needs a new widget. Clicks leave through the two callbacks, and the card neither hides nor
 * deletes itself.
 */
#include "Orlo/UI/Sidebar/UpdateStatusCard.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace UpdateCard {

QString title(UpdateCardState state)
{
    return state == UpdateCardState::available ? QStringLiteral("Update Available") : QStringLiteral("Update Complete!");
}

QString actionSymbol(UpdateCardState state)
{
    return state == UpdateCardState::available ? QStringLiteral("arrow.down.circle") : QStringLiteral("sparkles");
}

QString actionText(UpdateCardState state)
{
    return state == UpdateCardState::available ? QStringLiteral("Update") : QStringLiteral("See What's New");
}

std::optional<UpdateCardState> state(bool showUpdateComplete, const std::optional<QString>& availableVersion,
                                     const std::optional<QString>& dismissedVersion)
{
    // Completion is tested first, so it wins even when a newer version has been announced or
    // dismissed.
    if (showUpdateComplete)
        return UpdateCardState::complete;
    // A dismissal holds for one version: with "2.0" dismissed, "2.0" stays hidden but "2.1" brings
    // the card back.
    if (!availableVersion || dismissedVersion == availableVersion)
        return std::nullopt;
    return UpdateCardState::available;
}

} // namespace UpdateCard

namespace {

QIcon symbolIcon(const QString& name, int side, const QColor& colour)
{
    // The pixmap has twice the side in device pixels and a ratio of 2, so painting still uses
    // logical units: side 9 gives 18 by 18 pixels, drawn as a 9 by 9 rectangle.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolImage::paint(painter, name, QRectF(0, 0, side, side), colour);
    return QIcon(pixmap);
}

} // namespace

UpdateStatusCard::UpdateStatusCard(UpdateCardState state, std::function<void()> onAction, std::function<void()> onDismiss,
                                   QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    const QColor primary = ChromeColours::primary(palette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(12, 10, 12, 8);
    auto* titleLabel = new QLabel(UpdateCard::title(state), titleRow);
    QFont font = titleLabel->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignCenter);
    m_dismiss = new QToolButton(titleRow);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(symbolIcon(QStringLiteral("xmark"), 9, ChromeColours::secondary(palette())));
    m_dismiss->setIconSize(QSize(9, 9));
    m_dismiss->setToolTip(QStringLiteral("Dismiss"));
    titleLayout->addSpacing(16);
    titleLayout->addWidget(titleLabel, 1);
    titleLayout->addWidget(m_dismiss);
    column->addWidget(titleRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.6)"));
    column->addWidget(divider);

    m_action = new QPushButton(UpdateCard::actionText(state), this);
    m_action->setFlat(true);
    m_action->setIcon(symbolIcon(UpdateCard::actionSymbol(state), 11, ChromeColours::secondary(palette())));
    m_action->setIconSize(QSize(11, 11));
    m_action->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 12px; border: none; }"));
    m_action->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_action);
    Q_UNUSED(primary);

    // Calling an empty std::function throws, so both handlers test theirs first and a card may be
    // built without callbacks.
    connect(m_dismiss, &QToolButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
    connect(m_action, &QPushButton::clicked, this, [onAction] {
        if (onAction)
            onAction();
    });
}

void UpdateStatusCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The uneven inset leaves room for the shadow. In a widget 100 high the box spans 1 to 97, and
    // the shadow, moved down by 2, spans 3 to 99 and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(box.translated(0, 2), 12, 12);
    painter.setBrush(palette().color(QPalette::Base));
    painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.08), 1));
    painter.drawRoundedRect(box, 12, 12);
}

} // namespace orlo
