/*
 * Shows the two notification choices and keeps them matched to the stored preferences. A click
 * writes to the store, the store's prefsChanged signal runs refresh, and refresh sets the ticks,
 * the consequence line and the notch example from what is stored. The card keeps no second copy of
 * the preferences; it only remembers the last example state sent. The owner has to call appear
 * after construction, as nothing reaches the notch before that, and destroying the card lets the
 * notch collapse.
 */
#include "AttentionStepCard.h"

#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloCore/Attention/NotificationDelivering.h"
#include "OrloCore/Attention/NotificationPrefs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

AttentionChoice::AttentionChoice(const QString& title, const QString& detail, OnboardingLook* look, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_detail(detail)
    , m_look(look)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // paintEvent places the title at 12 to 30 and the detail at 32 to 48 from the top, so those
    // rectangles must change together with this height.
    setFixedHeight(60);
    // QWidget::update is overloaded, so the form without arguments has to be picked by hand. The
    // repaint is needed because the colours are resolved from the look at paint time.
    connect(look, &OnboardingLook::changed, this, qOverload<>(&QWidget::update));
}

void AttentionChoice::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void AttentionChoice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    const bool dark = m_look->dark();
    // Centred by height: in a 60 pixel row the box starts at (60 - 18) / 2 = 21 and covers 14 to
    // 32 across. The text then starts at 32 + 12 = 44, and a 520 pixel row leaves it 520 - 44 - 14
    // = 462.
    const QRectF box(14, (height() - 18) / 2.0, 18, 18);
    QPainterPath square;
    // The half pixel inset puts the one pixel outline on whole pixels, so it is not smeared over
    // two by antialiasing.
    square.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(square, m_on ? OnboardingPalette::accent() : QColor::fromRgbF(1, 1, 1, 0.07f));
    if (!m_on) {
        p.setPen(QPen(OnboardingPalette::hairline().resolved(dark), 1));
        p.drawPath(square);
    } else {
        SymbolImage::paint(p, QStringLiteral("checkmark"), box.adjusted(4, 4, -4, -4), Qt::white);
    }
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Medium);
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    const double x = box.right() + 12;
    p.setFont(titleFont);
    p.setPen(OnboardingPalette::title().resolved(dark));
    p.drawText(QRectF(x, 12, width() - x - 14, 18), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setFont(detailFont);
    p.setPen(OnboardingPalette::faint().resolved(dark));
    p.drawText(QRectF(x, 32, width() - x - 14, 16), Qt::AlignLeft | Qt::AlignVCenter, m_detail);
}

AttentionStepCard::AttentionStepCard(OnboardingFlow* flow, NotificationPrefsStore* store, DemoDriver driver,
                                     NotificationDelivering* notifier, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_store(store)
    , m_driver(std::move(driver))
    , m_notifier(notifier)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 88);
    outer->addStretch(1);
    auto* holder = new QHBoxLayout;
    outer->addLayout(holder);
    holder->addStretch(1);
    auto* columnWidget = new QWidget(this);
    columnWidget->setFixedWidth(520);
    holder->addWidget(columnWidget);
    holder->addStretch(1);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel* counter = onboardingLabel(OnboardingSteps::counter(OnboardingStep::attention), 12, QFont::DemiBold,
                                      OnboardingInk::faint, look, columnWidget);
    QFont counterFont = counter->font();
    counterFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    counter->setFont(counterFont);
    column->addWidget(counter);
    column->addSpacing(14);
    column->addWidget(new HeadlineLabel(OnboardingSteps::title(OnboardingStep::attention), 40, look, columnWidget));
    column->addSpacing(10);
    column->addWidget(onboardingLabel(OnboardingSteps::subtitle(OnboardingStep::attention), 15, QFont::Normal,
                                      OnboardingInk::body, look, columnWidget));
    column->addSpacing(24);

    // The two choices on one field-coloured card.
    auto* card = new QFrame(columnWidget);
    card->setObjectName(QStringLiteral("attentionChoices"));
    // A style sheet holds fixed colour values, so the card has to be styled again whenever the
    // look changes. The object name in the selector keeps the border off the frames and labels
    // inside the card.
    const auto paintCard = [card, look] {
        card->setStyleSheet(QStringLiteral("QFrame#attentionChoices { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(OnboardingPalette::field().resolved(look->dark()).name(QColor::HexArgb),
                                     OnboardingPalette::hairline().resolved(look->dark()).name(QColor::HexArgb)));
    };
    paintCard();
    // With the card as context the connection ends with it, so the captured pointer is not used
    // after the card is deleted.
    connect(look, &OnboardingLook::changed, card, paintCard);
    auto* choices = new QVBoxLayout(card);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(0);
    m_show = new AttentionChoice(QStringLiteral("Show them in the notch"), QStringLiteral("The chip counts what is waiting."),
                                 look, card);
    m_quiet = new AttentionChoice(QStringLiteral("Keep quiet"), QStringLiteral("Show them, but never make a sound."), look, card);
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.3); border: none;"));
    choices->addWidget(m_show);
    choices->addWidget(divider);
    choices->addWidget(m_quiet);
    column->addWidget(card);
    column->addSpacing(14);
    m_consequence = onboardingLabel(QString(), 13, QFont::Medium, OnboardingInk::body, look, columnWidget);
    column->addWidget(m_consequence);
    column->addSpacing(28);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    QPointer<OnboardingFlow> weakFlow = flow;
    buttons->addWidget(onboardingBackButton([weakFlow] {
        if (weakFlow)
            weakFlow->back();
    }, look, columnWidget));
    m_next = onboardingPrimaryButton(QStringLiteral("Next"), look, columnWidget);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // A toggle writes the whole record back, flipping its one field.
    m_saveFailure = new SaveFailureNotice(this);
    // The tick is not changed here: it follows from prefsChanged through refresh. The record is
    // read from the store at each click, so the fields this toggle does not touch keep their
    // current values.
    connect(m_show, &QAbstractButton::clicked, this, [this] {
        NotificationPrefs prefs = m_store->prefs();
        prefs.attentionEnabled = !prefs.attentionEnabled;
        m_saveFailure->report(m_store->setPrefs(prefs), QStringLiteral("the notification settings"));
    });
    connect(m_quiet, &QAbstractButton::clicked, this, [this] {
        NotificationPrefs prefs = m_store->prefs();
        prefs.muted = !prefs.muted;
        m_saveFailure->report(m_store->setPrefs(prefs), QStringLiteral("the notification settings"));
    });
    connect(m_next, &QAbstractButton::clicked, this, &AttentionStepCard::next);
    connect(store, &NotificationPrefsStore::prefsChanged, this, &AttentionStepCard::refresh);
    // Sets the first state of the controls. m_appeared is still false, so this call sends nothing
    // to the driver.
    refresh();
}

// A card that never appeared has not opened the notch and so must not release it. The driver is
// held by value, which keeps its functions callable here.
AttentionStepCard::~AttentionStepCard()
{
    // Leaving the step (back, on, or the window closing) lets the notch go;
    // the example rows and counts stay until the run ends.
    if (m_appeared && m_driver.setNotchHeldOpen)
        m_driver.setNotchHeldOpen(false, false);
}

void AttentionStepCard::appear()
{
    // From here on refresh may send examples. m_sent is set to the state sent now, so the next
    // refresh sends again only if the choices have changed what is shown.
    m_appeared = true;
    const NotificationPrefs& prefs = m_store->prefs();
    m_sent = AttentionDemo::chipState(prefs.attentionEnabled, prefs.muted);
    AttentionDemo::apply(m_driver, m_sent, now());
    if (m_driver.setNotchHeldOpen)
        m_driver.setNotchHeldOpen(true, true);
}

void AttentionStepCard::refresh()
{
    const NotificationPrefs& prefs = m_store->prefs();
    m_show->setOn(prefs.attentionEnabled);
    // A stored mute is shown as off while attention is off, but it stays in the preferences. With
    // attention off and muted true the row is unticked and disabled; turning attention on brings
    // the tick back.
    m_quiet->setOn(prefs.attentionEnabled && prefs.muted);
    m_quiet->setEnabled(prefs.attentionEnabled);
    m_consequence->setText(AttentionDemo::consequence(prefs.attentionEnabled, prefs.muted));
    const AttentionDemo::ChipState state = AttentionDemo::chipState(prefs.attentionEnabled, prefs.muted);
    // States are compared after chipState has reduced them, so a preference change that makes no
    // difference is not replayed. With attention off, muted true and muted false both give {false,
    // false}, and flipping it sends nothing.
    if (m_appeared && state != m_sent) {
        m_sent = state;
        AttentionDemo::apply(m_driver, state, now());
    }
}

void AttentionStepCard::next()
{
    // The desktop asks nothing on Linux; the request still records that
    // permission was sought. Its answer is not waited for.
    if (m_store->prefs().attentionEnabled && m_notifier)
        m_notifier->requestAuthorization([](bool) {});
    if (m_flow)
        m_flow->advance();
}

} // namespace orlo
