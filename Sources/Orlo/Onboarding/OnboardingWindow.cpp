/*
 * Shows the welcome as a frameless, full-screen window and swaps its page whenever the flow
 * reports a change. The flow decides which page is current; showPage() builds the matching widget
 * and replaces the old one. Two progress values from 0 to 1 drive the opening: m_ground for the
 * background and m_content for the page, which waits under a cover painted in the same ground.
 * Once that opening is over, page changes cross-fade by means of a picture of the old page.
 * settle() jumps all of this to its end state.
 */
#include "OnboardingWindow.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Onboarding/AgentSetupCard.h"
#include "Orlo/Onboarding/AgentSetupModel.h"
#include "Orlo/Onboarding/AttentionStepCard.h"
#include "Orlo/Onboarding/BerthStepCard.h"
#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "Orlo/Onboarding/ThemeStepCard.h"
#include "Orlo/UI/Theme/ThemeApplier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace orlo {

namespace {

// Paints the ground over the page while it fades in.
class GroundCover : public QWidget {
public:
    // Keeps a pointer to the window's m_content rather than a copy, so each repaint sees the
    // current progress. It is a child of the window and must not outlive that value.
    GroundCover(OnboardingLook* look, const double* opacity, QWidget* parent)
        : QWidget(parent)
        , m_look(look)
        , m_opacity(opacity)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The cover is the inverse of the page's progress: at 0.25 it still paints with opacity
        // 0.75.
        p.setOpacity(1.0 - *m_opacity);
        p.fillRect(rect(), OnboardingPalette::ground().resolved(m_look->dark()));
        // The glow is laid out for the whole window and shifted into the cover's own coordinates,
        // so it lines up with the glow the window paints beneath.
        p.fillRect(rect(), OnboardingPalette::glow(QRectF(parentWidget()->rect()).translated(-pos())));
    }

private:
    OnboardingLook* m_look;
    const double* m_opacity;
};

// Returns a stopped animation from 0 to 1; the caller starts it. The parent owns it and is also
// the context in which apply runs.
QVariantAnimation* fade(QObject* parent, int milliseconds, std::function<void(double)> apply)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(milliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
                     [apply = std::move(apply)](const QVariant& value) { apply(value.toDouble()); });
    return animation;
}

} // namespace

OnboardingWindow::OnboardingWindow(OnboardingFlow* flow, DemoDriver driver, OnboardingServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_flow(flow)
    , m_driver(std::move(driver))
    , m_services(std::move(services))
{
    setWindowTitle(QStringLiteral("Welcome to Orlo"));
    // Closing only hides the window; whoever holds it decides when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    m_look = new OnboardingLook(this);
    // Made once for the window, not per page, so its state survives leaving the agents step and
    // coming back.
    m_agentSetup = new AgentSetupModel(m_services.environment, this);
    connect(m_look, &OnboardingLook::changed, this, qOverload<>(&QWidget::update));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    // Must exist before showPage() runs below, because that call places the cover.
    m_cover = new GroundCover(m_look, &m_content, this);
    m_groundFade = fade(this, 550, [this](double v) {
        m_ground = v;
        update();
    });
    m_contentFade = fade(this, 450, [this](double v) {
        m_content = v;
        // The blur shrinks as the page appears: at progress 0.5 its radius is 3.
        if (auto* blur = m_page ? qobject_cast<QGraphicsBlurEffect*>(m_page->graphicsEffect()) : nullptr)
            blur->setBlurRadius(6 * (1 - v));
        m_cover->update();
    });
    // The single place where the fade-in ends. fadeIn() and settle() emit finished() by hand when
    // they skip the animation, so the cover and the blur go away on those paths too.
    connect(m_contentFade, &QVariantAnimation::finished, this, [this] {
        m_content = 1;
        m_cover->hide();
        if (m_page)
            m_page->setGraphicsEffect(nullptr);
    });
    m_crossFade = new QVariantAnimation(this);
    m_crossFade->setDuration(280);
    m_crossFade->setStartValue(1.0);
    m_crossFade->setEndValue(0.0);
    m_crossFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_crossFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_leaving)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_leaving->graphicsEffect()))
                effect->setOpacity(value.toDouble());
    });
    connect(m_crossFade, &QVariantAnimation::finished, this, [this] {
        delete m_leaving;
        m_leaving = nullptr;
    });
    if (m_flow)
        connect(m_flow, &OnboardingFlow::pageChanged, this, &OnboardingWindow::showPage);
    showPage();
}

OnboardingWindow::~OnboardingWindow() = default;

QString OnboardingWindow::pageIdentity() const
{
    return m_flow ? m_flow->page().identity() : QString();
}

bool OnboardingWindow::isSettled() const
{
    // Settled means the fade-in has begun and reached its end, and no picture of an old page is
    // left.
    return m_fadedIn && m_content >= 1 && !m_leaving;
}

void OnboardingWindow::settle()
{
    if (!m_fadedIn)
        fadeIn();
    for (QVariantAnimation* animation : {m_groundFade, m_contentFade, m_crossFade}) {
        // Moving a running animation to its duration applies its last value and ends it, which
        // runs its finished handler.
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
    m_ground = 1;
    // Covers the wait before the content fade has started. The pending timer in fadeIn() later
    // finds m_content at 1 and starts nothing.
    if (m_content < 1) {
        m_content = 1;
        emit m_contentFade->finished();
    }
    delete m_leaving;
    m_leaving = nullptr;
    update();
}

void OnboardingWindow::bringForward()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    showFullScreen();
    // There is no native window handle until the window has been created, so the property is set
    // after showing; showEvent() sets it as well for other ways of being shown.
    if (windowHandle())
        windowHandle()->setProperty("orloOnboarding", true);
    raise();
    activateWindow();
    setFocus();
}

void OnboardingWindow::dismissWindow()
{
    if (m_dismissed)
        return;
    // Set before the callback runs, so a callback that calls back in here returns at once. hide()
    // sends no close event, so willClose() is not emitted on this path.
    m_dismissed = true;
    if (onTeardown)
        onTeardown();
    hide();
}

void OnboardingWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (windowHandle())
        windowHandle()->setProperty("orloOnboarding", true);
    // Only the first showing fades in; showing the window again leaves the page as it is.
    if (!m_fadedIn)
        fadeIn();
}

void OnboardingWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCover();
}

void OnboardingWindow::placeCover()
{
    // Stacking from bottom to top is page, cover, leaving picture. A newly added page would land
    // on top, so showPage() calls this after each swap.
    m_cover->setGeometry(rect());
    m_cover->raise();
    if (m_leaving)
        m_leaving->raise();
}

// The ground first; the page 0.45 s later, blurred until it is in.
void OnboardingWindow::fadeIn()
{
    // Set first, so that neither showEvent() nor settle() starts a second fade.
    m_fadedIn = true;
    if (m_look->reduceMotion()) {
        m_ground = 1;
        m_content = 1;
        emit m_contentFade->finished();
        update();
        return;
    }
    if (m_page && !m_page->graphicsEffect()) {
        auto* blur = new QGraphicsBlurEffect(m_page);
        blur->setBlurRadius(6);
        m_page->setGraphicsEffect(blur);
    }
    m_groundFade->start();
    QPointer<OnboardingWindow> self = this;
    // The ground takes 550 ms and the page's 450 ms begin at 450, so the two overlap by 100 ms and
    // the opening ends after about 900 ms.
    QTimer::singleShot(450, this, [self] {
        if (self && self->m_content < 1)
            self->m_contentFade->start();
    });
}

void OnboardingWindow::showPage()
{
    QWidget* old = m_page;
    // Cross-fades only from a visible page whose fade-in is complete and with motion allowed;
    // otherwise the new page simply takes the old one's place.
    const bool animate = old && isVisible() && !m_look->reduceMotion() && m_content >= 1;
    if (old) {
        if (animate) {
            delete m_leaving;
            m_leaving = new QLabel(this);
            // The picture has to be taken while the old page is still shown in its place. From
            // here on the fade needs only the picture, not the page.
            m_leaving->setPixmap(old->grab());
            m_leaving->setGeometry(old->geometry());
            m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_leaving->setGraphicsEffect(new QGraphicsOpacityEffect(m_leaving));
            m_leaving->show();
        }
        // The old page may be the one whose button asked for this change:
        // it goes once that call has returned.
        layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_page = buildPage();
    layout()->addWidget(m_page);
    // A page built in the middle of the fade-in starts with the blur that fits the progress so
    // far. Before the fade-in, fadeIn() adds the blur itself.
    if (!m_fadedIn || m_content < 1) {
        // The page waits under the cover; only the fade-in blurs it.
        if (m_fadedIn && !m_page->graphicsEffect()) {
            auto* blur = new QGraphicsBlurEffect(m_page);
            blur->setBlurRadius(6 * (1 - m_content));
            m_page->setGraphicsEffect(blur);
        }
    }
    m_page->show();
    placeCover();
    if (animate)
        m_crossFade->start();
    // The page's text field takes the keys, else its first control; Return
    // still reaches the window from a choice or an option.
    if (auto* field = m_page->findChild<QLineEdit*>()) {
        field->setFocus();
        return;
    }
    // The window takes the focus first, so keys still arrive when the page has nothing to focus.
    // The loop then follows the focus chain once round and stops at the page's first visible,
    // enabled control that accepts Tab.
    setFocus();
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        if (m_page->isAncestorOf(next) && next->isVisibleTo(this) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus();
            break;
        }
    }
}

// Makes a new widget for the flow's current page on each call; showPage() puts it into the layout.
// Without a flow the page is blank.
QWidget* OnboardingWindow::buildPage()
{
    if (!m_flow)
        return new QWidget(this);
    const OnboardingPage page = m_flow->page();
    AppEnvironment* env = m_services.environment;
    if (page.coldOpen)
        return coldOpen();
    switch (page.step) {
    case OnboardingStep::agents: {
        auto* card = new AgentSetupCard(m_flow, m_agentSetup, m_look, this);
        // Every visit looks again; the environment keeps what it finds.
        m_agentSetup->recheck();
        return card;
    }
    case OnboardingStep::attention: {
        auto* card = new AttentionStepCard(m_flow, env ? env->notificationPrefs() : nullptr, m_driver,
                                           env ? env->notifier() : nullptr, m_look, this);
        card->appear();
        return card;
    }
    case OnboardingStep::berth: {
        // Guards the callback: once the environment is gone, calling it does nothing.
        QPointer<AppEnvironment> weakEnv = env;
        return new BerthStepCard(m_flow, env->workspace(), [weakEnv] {
            if (weakEnv)
                weakEnv->resyncTranscriptRoots();
        }, m_look, this);
    }
    case OnboardingStep::project:
        return new ProjectStepCard(m_flow, env->workspace(), m_services.chooseFolder, m_look, this);
    case OnboardingStep::theme:
        return new ThemeStepCard(m_flow, m_services.themes, env->workspace(), m_services.glass, m_look, this);
    }
    return new QWidget(this);
}

QWidget* OnboardingWindow::coldOpen()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(0);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("onboardingIcon"));
    if (const std::optional<QImage> image = ThemeIcon::image(OrloTheme::system, m_look->dark()))
        icon->setPixmap(QPixmap::fromImage(image->scaled(168, 168, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                            .scaled(84, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The fixed size keeps the icon's place even when no image was found.
    icon->setFixedSize(84, 84);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(26);
    auto* name = new HeadlineLabel(QStringLiteral("Orlo"), 56, m_look, page);
    // The width is fixed first because the height is worked out from it.
    name->setFixedWidth(name->sizeHint().width());
    name->setFixedHeight(name->heightForWidth(name->width()));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    QLabel* line = onboardingLabel(QStringLiteral("The shell for your coding agents."), 17, QFont::Normal,
                                   OnboardingInk::body, m_look, page);
    // onboardingLabel() turns wrapping on; this line is meant to stay on one row.
    line->setWordWrap(false);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addSpacing(34);
    LiquidMetalButton* start = onboardingPrimaryButton(QStringLiteral("Get Started"), m_look, page);
    QPointer<OnboardingFlow> flow = m_flow;
    connect(start, &QAbstractButton::clicked, page, [flow] {
        if (flow)
            flow->advance();
    });
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void OnboardingWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // At progress 0 nothing is painted; the ground gains strength as m_ground rises to 1.
    p.setOpacity(m_ground);
    p.fillRect(rect(), OnboardingPalette::ground().resolved(m_look->dark()));
    p.fillRect(rect(), OnboardingPalette::glow(QRectF(rect())));
}

bool OnboardingWindow::event(QEvent* event)
{
    // Arrives when a modal dialog that blocked this window has gone. The timer started here lets
    // keyPressEvent() ignore a Return for the next 300 ms.
    if (event->type() == QEvent::WindowUnblocked)
        m_unblocked.start();
    return QWidget::event(event);
}

void OnboardingWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, so listeners run while the window is still
    // showing.
    emit willClose();
    QWidget::closeEvent(event);
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event)
{
    // The Return that confirms the folder chooser reaches this window too,
    // right after the chooser has gone: it must not press the next page's
    // button. A held Return does not run through the pages either.
    const bool ours = !QApplication::activeModalWidget() && !QApplication::activePopupWidget() && !event->isAutoRepeat()
        && !(m_unblocked.isValid() && m_unblocked.elapsed() < 300);
    // A Return 120 ms after the chooser closed is passed on without pressing anything; one after
    // 400 ms presses the button. Before any dialog has blocked the window the timer is invalid and
    // does not hold keys back.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_page && ours) {
        for (LiquidMetalButton* button : m_page->findChildren<LiquidMetalButton*>()) {
            // The first visible primary button decides. If it is disabled the key is still used
            // up, so Return does nothing.
            if (button->prominence() == LiquidMetalProminence::primary && button->isVisible()) {
                if (button->isEnabled())
                    button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace orlo
