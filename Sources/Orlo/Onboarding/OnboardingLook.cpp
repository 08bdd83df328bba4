/*
 * Holds the appearance and motion settings the welcome draws with, and builds the text, buttons
 * and page layout that follow them. One OnboardingLook is passed by pointer to the widgets; it
 * stores both settings and emits changed() when either takes a new value. The widgets read the
 * current value from it when they paint or when changed() arrives, so it has to outlive them.
 * OnboardingStepLayout puts these pieces together into a step's page, taking its texts from
 * OnboardingSteps.
 */
#include "OnboardingLook.h"

#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "OrloShell/Terminal/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace orlo {

// The first appearance is written straight to m_dark, without a signal, because nothing can be
// connected to this object yet. Later changes go through setDark(). Without a DesktopAppearance
// instance the look stays light until setDark() is called.
OnboardingLook::OnboardingLook(QObject* parent)
    : QObject(parent)
{
    if (DesktopAppearance* appearance = DesktopAppearance::instance()) {
        m_dark = appearance->appearance() == Appearance::dark;
        connect(appearance, &DesktopAppearance::appearanceChanged, this,
                [this](Appearance now) { setDark(now == Appearance::dark); });
    }
    askPortal();
}

void OnboardingLook::setDark(bool dark)
{
    // An unchanged value returns early, so changed() means a real change and listeners do not
    // repaint for nothing.
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit changed();
}

void OnboardingLook::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    emit changed();
}

// Asked without waiting: until the portal answers, motion is on.
void OnboardingLook::askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the default stays: motion on.
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // The call gives up after 500 ms, and the watcher then finishes with an error reply. As a
    // child of this object the watcher goes with it, so an answer cannot reach a deleted look.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 500), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        // An error, a timeout or an empty answer leaves the setting as it was.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        QVariant value = reply.arguments().constFirst();
        // The value can arrive wrapped in several D-Bus variants, so up to three layers are peeled
        // off. A false inside two variants takes two passes, is then a plain bool, and calls
        // setReduceMotion(true). A value that is not a bool in the end is ignored.
        for (int depth = 0; depth < 3 && value.typeId() == qMetaTypeId<QDBusVariant>(); ++depth)
            value = value.value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::Bool)
            setReduceMotion(!value.toBool());
    });
}

HeadlineLabel::HeadlineLabel(const QString& text, int pixelSize, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_look(look)
{
    // The font is set on the widget itself because sizeHint(), heightForWidth() and paintEvent()
    // all measure with font(); they must agree or the text would be cut off.
    QFont headline = font();
    headline.setPixelSize(pixelSize);
    headline.setBold(true);
    setFont(headline);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(look, &OnboardingLook::changed, this, qOverload<>(&QWidget::update));
}

QSize HeadlineLabel::sizeHint() const
{
    // The hint is the width of the whole text on one line plus 4 pixels of slack. The cold open
    // page fixes its headline to this width.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 4, metrics.height()};
}

int HeadlineLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // The height of 100000 leaves room for the wrapped text, so only the width limits it. A width
    // of zero or less is measured as 1.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, m_text).height();
}

// Works in two passes: QTextLayout first breaks the text into lines at the widget's width, then
// each line's glyphs join one path. Filling a single path lets the gradient run across the whole
// headline instead of starting again on each line.
void HeadlineLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect box = QFontMetrics(font()).boundingRect(rect(), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    QPainterPath path;
    // Lines laid out as the label wraps them, filled with the gradient.
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // addText() places text by its baseline, while a line's position is its top edge, hence
        // the added ascent. Trimming drops the space a wrapped line keeps at its break.
        path.addText(line.position().x(), line.position().y() + line.ascent(), font(),
                     m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    Q_UNUSED(box);
    // Empty text leaves y at 0; the minimum of 1 keeps the gradient from having no length.
    p.fillPath(path, OnboardingPalette::headlineGradient(m_look->dark(), 0, std::max(1.0, y)));
}

QLabel* onboardingLabel(const QString& text, int pixelSize, QFont::Weight weight, OnboardingInk ink,
                        OnboardingLook* look, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    label->setWordWrap(true);
    // Reads the look's appearance each time it runs, so the same function serves for the first
    // colouring and for every change. Only the text colour of the label's palette is replaced.
    const auto paint = [label, look, ink] {
        const OnboardingPalette::Adaptive& colour = ink == OnboardingInk::title  ? OnboardingPalette::title()
                                                    : ink == OnboardingInk::body ? OnboardingPalette::body()
                                                                                 : OnboardingPalette::faint();
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour.resolved(look->dark()));
        label->setPalette(palette);
    };
    paint();
    // The label is the connection's context, so the connection ends when the label is destroyed.
    QObject::connect(look, &OnboardingLook::changed, label, paint);
    return label;
}

namespace {

// Sets the button's motion now and again on each change; the portal's answer may well arrive after
// the button was built.
void followMotion(LiquidMetalButton* button, OnboardingLook* look)
{
    button->setReduceMotion(look->reduceMotion());
    QObject::connect(look, &OnboardingLook::changed, button,
                     [button, look] { button->setReduceMotion(look->reduceMotion()); });
}

} // namespace

LiquidMetalButton* onboardingBackButton(std::function<void()> action, OnboardingLook* look, QWidget* parent)
{
    auto* button = new LiquidMetalButton(QString(), LiquidMetalProminence::secondary, true, parent);
    button->setSymbol(QStringLiteral("chevron.left"));
    button->setAccessibleName(QStringLiteral("Back"));
    button->setToolTip(QStringLiteral("Back"));
    followMotion(button, look);
    // The action is moved into the connection and lives as long as it does. An empty action makes
    // the click do nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

// Does not connect the click; the caller does. The primary prominence is also what the window's
// Return key handling searches for.
LiquidMetalButton* onboardingPrimaryButton(const QString& title, OnboardingLook* look, QWidget* parent)
{
    auto* button = new LiquidMetalButton(title, LiquidMetalProminence::primary, false, parent);
    button->setAccessibleName(title);
    followMotion(button, look);
    return button;
}

// Builds the whole page once. The step number is cast without a range check, so callers must pass
// 0 to 4. Adding control and aside to the layouts makes them children of this page, which then
// owns them; either may be null. m_back and m_secondary stay null when their buttons are not made.
OnboardingStepLayout::OnboardingStepLayout(int step, QWidget* control, QWidget* aside,
                                           const OnboardingStepAction& primary,
                                           const std::optional<OnboardingStepAction>& secondary,
                                           std::function<void()> onBack, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
{
    const OnboardingStep which = OnboardingStep(step);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(64);
    // Equal stretches at both ends centre the content. With an aside it is 340 + 64 + 400 = 804
    // pixels wide.
    row->addStretch(1);

    auto* columnWidget = new QWidget(this);
    columnWidget->setFixedWidth(340);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_counter = onboardingLabel(OnboardingSteps::counter(which), 12, QFont::Medium, OnboardingInk::faint, look, columnWidget);
    QFont counterFont = m_counter->font();
    counterFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_counter->setFont(counterFont);
    column->addWidget(m_counter);
    column->addSpacing(14);
    column->addWidget(new HeadlineLabel(OnboardingSteps::title(which), 40, look, columnWidget));
    column->addSpacing(10);
    column->addWidget(onboardingLabel(OnboardingSteps::subtitle(which), 15, QFont::Normal, OnboardingInk::body, look, columnWidget));
    if (control) {
        column->addSpacing(22);
        column->addWidget(control);
    }
    column->addSpacing(30);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    if (OnboardingSteps::showsBack(which)) {
        m_back = onboardingBackButton(std::move(onBack), look, columnWidget);
        actions->addWidget(m_back);
    }
    m_primary = onboardingPrimaryButton(primary.title, look, columnWidget);
    m_primary->setEnabled(primary.enabled);
    // Copies the callback, because the action is only a reference that may be gone by the time of
    // the click.
    connect(m_primary, &QAbstractButton::clicked, this, [perform = primary.perform] {
        if (perform)
            perform();
    });
    actions->addWidget(m_primary);
    if (secondary) {
        actions->addSpacing(6);
        auto* plain = new QPushButton(secondary->title, columnWidget);
        plain->setFlat(true);
        plain->setCursor(Qt::PointingHandCursor);
        QFont f = plain->font();
        f.setPixelSize(13);
        plain->setFont(f);
        // The colour is written into a style sheet, so the sheet is rebuilt on each change.
        // HexArgb keeps the faint colour's transparency, which the default name() would drop.
        const auto paint = [plain, look] {
            plain->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                     .arg(OnboardingPalette::faint().resolved(look->dark()).name(QColor::HexArgb)));
        };
        paint();
        connect(look, &OnboardingLook::changed, plain, paint);
        connect(plain, &QPushButton::clicked, this, [perform = secondary->perform] {
            if (perform)
                perform();
        });
        m_secondary = plain;
        actions->addWidget(plain);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    row->addWidget(columnWidget, 0, Qt::AlignVCenter);
    if (aside) {
        aside->setFixedWidth(400);
        row->addWidget(aside, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

} // namespace orlo
