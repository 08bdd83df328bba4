/*
 * Hosts a controller's terminal view above a footer that reports a failed start or an exit, with
 * buttons for an action and a restart. The controller's change signal drives refresh(), which
 * first swaps in the current view and then sets up the footer. The view is only borrowed: it is
 * detached when replaced or when the panel is destroyed. The background is painted here with an
 * alpha looked up through the parent widgets, so one property on a window reaches the panels in
 * it.
 */
#include "OrloShell/Terminal/TerminalPanelContent.h"

#include "OrloShell/Launch/PanelExitFooter.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

QPushButton* linkButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    // A font sized in pixels reports a point size of -1, so the lower bound also covers that case.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; color: palette(link); }"));
    return button;
}

} // namespace

TerminalPanelContent::TerminalPanelContent(TerminalPanelController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_host = new QWidget(this);
    m_hostLayout = new QHBoxLayout(m_host);
    m_hostLayout->setContentsMargins(8, 0, 0, 0);
    m_hostLayout->setSpacing(0);
    // The host takes all the spare height; the footer keeps its own and leaves the layout when
    // hidden.
    column->addWidget(m_host, 1);

    m_footer = new QWidget(this);
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(10, 6, 10, 6);
    m_message = new QLabel(m_footer);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(std::max(7.0, QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF()));
    m_message->setFont(caption);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_message);
    row->addStretch(1);
    m_actionButton = linkButton(QString(), m_footer);
    row->addWidget(m_actionButton);
    m_restartButton = linkButton(QStringLiteral("Restart"), m_footer);
    row->addWidget(m_restartButton);
    column->addWidget(m_footer, 0);

    // The handler is read at the moment of the click, so it can be set or replaced after the panel
    // is built.
    connect(m_actionButton, &QPushButton::clicked, this, [this] {
        if (m_controller && m_controller->onExitActionRequested)
            m_controller->onExitActionRequested();
    });
    connect(m_restartButton, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->requestRestart();
    });
    if (controller)
        connect(controller, &TerminalPanelController::changed, this, &TerminalPanelContent::refresh);
    if (auto* appearance = DesktopAppearance::instance())
        connect(appearance, &DesktopAppearance::appearanceChanged, this, qOverload<>(&QWidget::update));
    connect(TerminalThemeNotifier::instance(), &TerminalThemeNotifier::didChange, this, qOverload<>(&QWidget::update));
    // The first call attaches the view and settles the footer, which would otherwise stay hidden
    // or shown by chance until the controller's next change.
    refresh();
}

TerminalPanelContent::~TerminalPanelContent()
{
    // The terminal view belongs to the controller and outlives this panel view.
    if (m_hostedView) {
        m_hostedView->hide();
        // Must happen before the QWidget destructor runs, because that deletes all children and
        // would take the view along.
        m_hostedView->setParent(nullptr);
    }
}

// The nearest widget that has the property wins, starting with the widget itself. Without one the
// background is opaque.
double TerminalPanelContent::backgroundAlpha(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(backgroundAlphaProperty);
        if (value.isValid())
            return value.toDouble();
    }
    return 1.0;
}

// Changing a property notifies only the object it is set on, so the panels below the window are
// told to repaint here.
void TerminalPanelContent::setBackgroundAlpha(QWidget* window, double alpha)
{
    window->setProperty(backgroundAlphaProperty, alpha);
    for (auto* panel : window->findChildren<TerminalPanelContent*>())
        panel->update();
}

QColor TerminalPanelContent::backgroundColor() const
{
    QColor color = TerminalTheme::palette(DesktopAppearance::effective()).background;
    color.setAlphaF(float(backgroundAlpha(this)));
    return color;
}

bool TerminalPanelContent::footerVisible() const
{
    // isHidden() tells whether the footer itself was hidden, so the answer holds even while the
    // panel is not on screen.
    return !m_footer->isHidden();
}

QString TerminalPanelContent::footerMessage() const
{
    // The label keeps its last text after the footer is hidden, so this has a meaning only while
    // footerVisible() is true.
    return m_message->text();
}

// Makes the layout match the controller's current view. It does nothing when the view is the same,
// so refresh() can call it on each change without flicker or lost focus. A controller without a
// view leaves the host empty.
void TerminalPanelContent::hostView()
{
    OrloTerminalView* view = m_controller ? m_controller->terminalView() : nullptr;
    if (view == m_hostedView)
        return;
    if (m_hostedView) {
        m_hostLayout->removeWidget(m_hostedView);
        m_hostedView->hide();
        m_hostedView->setParent(nullptr);
    }
    m_hostedView = view;
    if (view) {
        // Adding the view to the layout also makes it a child of m_host, which is why both ways
        // out clear the parent.
        m_hostLayout->addWidget(view);
        view->show();
    }
}

void TerminalPanelContent::refresh()
{
    hostView();
    if (!m_controller) {
        m_footer->hide();
        return;
    }
    std::optional<PanelExitFooter> footer;
    // A startup error takes precedence over an exit code and offers no action. Exit code 0 gets a
    // muted tint, other codes the warning tint.
    if (const auto error = m_controller->startupError()) {
        footer = PanelExitFooter{*error, std::nullopt};
        m_footerTint = errorTint();
    } else if (const auto code = m_controller->exitCode()) {
        footer = PanelExitFooter::make(*code, m_controller->exitAction());
        if (*code != 0) {
            m_footerTint = warningTint();
        } else {
            QColor dimmed = TerminalTheme::palette(DesktopAppearance::effective()).foreground;
            dimmed.setAlphaF(0.55f);
            m_footerTint = dimmed;
        }
    }
    if (!footer) {
        // Nothing shown changes while the footer stays away (a new title, a
        // job in the foreground): the panel and its terminal are not
        // painted again for those.
        if (!m_footer->isHidden()) {
            m_footer->hide();
            update();
        }
        return;
    }
    m_message->setText(footer->message);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, m_footerTint);
    m_message->setPalette(palette);
    if (footer->action) {
        m_actionButton->setText(footer->action->title);
        m_actionButton->setToolTip(footer->action->help);
        m_actionButton->show();
    } else {
        m_actionButton->hide();
    }
    m_footer->show();
    update();
}

void TerminalPanelContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Writes the alpha straight into the window's pixels instead of blending it over what was
    // there before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), backgroundColor());
}

bool TerminalPanelContent::event(QEvent* event)
{
    // A new parent can bring a different inherited alpha, and a property set on the panel itself
    // overrides it, so both need a repaint.
    if (event->type() == QEvent::DynamicPropertyChange || event->type() == QEvent::ParentChange)
        update();
    return QWidget::event(event);
}

} // namespace orlo
