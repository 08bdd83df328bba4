/*
 * Shows a browser panel as one of three pages in a stacked layout: an empty placeholder, a notice
 * with one button, or the live page. refresh() makes the choice from the workspace's answers and
 * m_navigatorError, so the other methods change those inputs and then call it, as the workspace's
 * signals do. When nothing else applies it settles on State::opening, and a queued call to
 * openNavigator() asks for the navigator and comes back through refresh(). The notice's button
 * takes the same way round, by way of openNavigator() or reloadUnderSpaceAccount().
 */
#include "Orlo/UI/Frame/BrowserContent.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Frame/FrameGlyphs.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

// Draws whatever glyph is set at paint time. The field is plain, so whoever changes it must also
// call update(), as showNotice() does.
class NoticeSymbol : public QWidget {
public:
    explicit NoticeSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(34, 34); }
    FrameGlyphs::Glyph glyph = FrameGlyphs::Glyph::warning;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FrameGlyphs::paint(painter, glyph, QRectF(rect()).adjusted(2, 2, -2, -2), ChromeColours::tertiary(palette()));
    }
};

QString BrowserContent::missingAccountText()
{
    return QStringLiteral("This space points at an account that no longer exists. Pick one in Space Settings.");
}

QString BrowserContent::unavailableText() { return QStringLiteral("This panel isn't available right now."); }

// Builds the placeholder and the notice once; the live page is added later by showLive(). The
// services are kept by reference and must outlive this widget. The placeholder goes into the stack
// first, which makes it the current page until a refresh() chooses another.
BrowserContent::BrowserContent(const FrameServices& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    m_stack = new QStackedLayout(this);
    m_placeholder = new QWidget(this);
    m_stack->addWidget(m_placeholder);
    m_notice = new QWidget(this);
    m_notice->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_notice);
    column->setSpacing(8);
    column->addStretch(1);
    m_symbol = new NoticeSymbol(m_notice);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_message = new QLabel(m_notice);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaximumWidth(360);
    PaletteTone::followText(m_message, QPalette::WindowText, 0.6);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    m_button = new QPushButton(m_notice);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stack->addWidget(m_notice);
    // One button serves both notices, and m_revokedNotice, set by the last showNotice(), tells at
    // click time which action it stands for.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_revokedNotice) {
            reloadUnderSpaceAccount();
        } else {
            // openNavigator() doesn't clear an old error when it succeeds. Left in place, the
            // error would come back as a notice once the live controller is gone.
            m_navigatorError.reset();
            openNavigator();
        }
    });
    if (m_services.workspace) {
        connect(m_services.workspace, &WorkspaceController::navigatorControllersChanged, this, &BrowserContent::refresh);
        connect(m_services.workspace, &WorkspaceController::revokedBrowserPanelIdsChanged, this, &BrowserContent::refresh);
    }
}

void BrowserContent::setPanel(const Panel& panel, const QString& projectId)
{
    m_panel = panel;
    m_projectId = projectId;
    refresh();
}

void BrowserContent::setNavigatorError(const std::optional<QString>& error)
{
    m_navigatorError = error;
    refresh();
}

// The order of the checks is the rule: a live controller wins over everything, then a revoked
// account, then a recorded error, and only then opening. A recorded error therefore stays hidden
// while the page is live.
void BrowserContent::refresh()
{
    WorkspaceController* workspace = m_services.workspace;
    if (NavigatorController* controller = workspace ? workspace->liveNavigatorController(m_panel.id) : nullptr) {
        m_state = State::live;
        showLive(controller);
        return;
    }
    if (workspace && workspace->isBrowserPanelRevoked(m_panel.id)) {
        m_state = State::revoked;
        showNotice(true, QStringLiteral("The account this page was signed into no longer exists."),
                   QStringLiteral("Continue signed in as ") + currentIdentityName());
        return;
    }
    if (m_navigatorError) {
        m_state = State::unavailable;
        showNotice(false, *m_navigatorError, QStringLiteral("Retry"));
        return;
    }
    m_state = State::opening;
    m_stack->setCurrentWidget(m_placeholder);
    // Opening waits for the event loop because openNavigator() calls refresh() again, which would
    // otherwise nest inside this call. The state is checked once more when the timer fires, since
    // another refresh may have settled it by then. A hidden panel opens nothing here; showEvent()
    // does it later.
    if (isVisible())
        QTimer::singleShot(0, this, [this] {
            if (m_state == State::opening)
                openNavigator();
        });
}

void BrowserContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up the opening that refresh() left undone while the widget was hidden. Both conditions
    // are tested again in the timer, as the widget can be hidden or refreshed before it fires.
    if (m_state == State::opening)
        QTimer::singleShot(0, this, [this] {
            if (m_state == State::opening && isVisible())
                openNavigator();
        });
}

// Besides filling the notice, this records which kind it is for the button's click handler, so
// text and action can't drift apart.
void BrowserContent::showNotice(bool revoked, const QString& message, const QString& button)
{
    m_revokedNotice = revoked;
    m_symbol->glyph = revoked ? FrameGlyphs::Glyph::accountGone : FrameGlyphs::Glyph::warning;
    m_symbol->update();
    m_message->setText(message);
    m_button->setText(button);
    m_button->setFlat(!revoked);
    m_button->setObjectName(revoked ? QStringLiteral("prominent") : QStringLiteral("link"));
    m_stack->setCurrentWidget(m_notice);
}

// Keeps the existing view while the controller is the same, so repeated refreshes don't rebuild
// the page. Both members are QPointers: a view destroyed elsewhere reads as null and is made
// again, and a new controller at a destroyed one's address still counts as different.
void BrowserContent::showLive(NavigatorController* controller)
{
    if (m_liveController != controller || !m_live) {
        // Deleting the old view also takes it out of the stack, and does nothing the first time,
        // when there is none.
        delete m_live;
        m_liveController = controller;
        // The engine is attached before the view is made for the same controller; either hook may
        // be unset.
        if (m_services.attachBrowserEngine)
            m_services.attachBrowserEngine(controller);
        m_live = m_services.browserView ? m_services.browserView(controller, m_panel, m_projectId, this) : nullptr;
        if (!m_live) {
            // The page view comes from the browser layer; until it is there,
            // the area stays empty.
            m_live = new QWidget(this);
            m_live->setObjectName(QStringLiteral("browserPageArea"));
        }
        m_stack->addWidget(m_live);
    }
    m_stack->setCurrentWidget(m_live);
}

// The label keeps its last message after the notice is left, so the current page decides whether
// there is a text to report.
QString BrowserContent::noticeText() const { return m_stack->currentWidget() == m_notice ? m_message->text() : QString(); }

// Turns the workspace's answer into m_navigatorError or, on success, leaves it to refresh() to
// find the controller. The error alternative is tested first because std::get for the pointer
// would throw on it; a null pointer is a second, separate kind of failure.
void BrowserContent::openNavigator()
{
    if (!m_services.workspace) {
        m_navigatorError = unavailableText();
        refresh();
        return;
    }
    const auto opened = m_services.workspace->navigatorController(m_panel.id);
    if (std::holds_alternative<IdentityError>(opened))
        m_navigatorError = missingAccountText();
    else if (!std::get<NavigatorController*>(opened))
        m_navigatorError = unavailableText();
    refresh();
}

void BrowserContent::reloadUnderSpaceAccount()
{
    if (!m_services.workspace)
        return;
    const auto rebuilt = m_services.workspace->reloadNavigatorController(m_panel.id);
    if (std::holds_alternative<IdentityError>(rebuilt) || !std::get<NavigatorController*>(rebuilt)) {
        // The panel stays revoked; say why where its page would be.
        m_navigatorError = missingAccountText();
    } else {
        // A rebuilt page starts without the old error and without the dismissed drift stored for
        // this panel. Slots connected directly to reloaded() run before the refresh() below.
        m_navigatorError.reset();
        if (m_services.viewState)
            m_services.viewState->clearDismissedDrift(m_panel.id);
        emit reloaded();
    }
    refresh();
}

// An empty result means there is nothing to report: the panel was armed, or there is no workspace
// to ask.
std::optional<QString> BrowserContent::arm(const QString& agentPanelId)
{
    if (!m_services.workspace)
        return std::nullopt;
    const Status armed = m_services.workspace->armBrowserPanel(m_panel.id, agentPanelId);
    if (armed)
        return std::nullopt;
    return QStringLiteral("Couldn't arm this panel: ") + armed.reason();
}

// Finds the space that holds the panel now and resolves its identity. Home's name is the answer
// whenever a step fails: no workspace, a panel found in no space, a space without an identity, or
// an identity id that workspace.identities doesn't list.
QString BrowserContent::currentIdentityName() const
{
    const QString home = Identity::home().name;
    if (!m_services.workspace)
        return home;
    const Workspace& workspace = m_services.workspace->workspace();
    for (const Space& space : workspace.spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels)
                if (panel.id == m_panel.id) {
                    if (!space.identityId || *space.identityId == Identity::homeId())
                        return home;
                    for (const Identity& identity : workspace.identities)
                        if (identity.id == *space.identityId)
                            return identity.name;
                    return home;
                }
    return home;
}

} // namespace orlo
