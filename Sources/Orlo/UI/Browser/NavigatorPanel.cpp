/*
 * Puts a browser panel together and keeps it in step with its controller and inputs. Changes in
 * either lead to render(), which sets what is visible, lays out the page area and refreshes the
 * rows; user input goes the other way, through signals and eventFilter(), to the controller or to
 * the frame's actions. The address list and the find bar lie outside the layout and are placed by
 * hand, and with an alternate browser view they become children of the top-level window. From then
 * on the panel itself has to move, hide and delete them.
 */
#include "Orlo/UI/Browser/NavigatorPanel.h"

#include "Orlo/UI/Browser/LauncherList.h"
#include "Orlo/UI/Browser/NavigatorButton.h"
#include "Orlo/UI/Browser/NavigatorDeviceFrame.h"
#include "Orlo/UI/Browser/NavigatorErrorOverlay.h"
#include "Orlo/UI/Browser/NavigatorFindBar.h"
#include "Orlo/UI/Browser/NavigatorStartPage.h"
#include "Orlo/UI/Browser/NavigatorSurface.h"
#include "Orlo/UI/Browser/NavigatorToolbar.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Browser/SuggestClient.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace orlo {

namespace {

// The thin loading line: a segment that runs along it while the page loads,
// and nothing (at the same height) while it does not.
class Hairline : public QWidget {
public:
    // The run goes from 0 to 1 in 1200 ms and repeats until stopped; each step only asks for a
    // repaint, and paintEvent() reads the current value.
    explicit Hairline(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("navigatorHairline"));
        setFixedHeight(2);
        m_run.setStartValue(0.0);
        m_run.setEndValue(1.0);
        m_run.setDuration(1200);
        m_run.setLoopCount(-1);
        connect(&m_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setLoading(bool loading)
    {
        if (loading == m_loading)
            return;
        m_loading = loading;
        // The animation runs only while the line is on screen, so a hidden panel does not keep
        // repainting. A load that starts while hidden is only remembered in m_loading, and
        // showEvent() starts the run.
        if (loading && isVisible())
            m_run.start();
        else
            m_run.stop();
        // Needed when loading ends: the stopped animation sends no more steps, and the last
        // segment would stay painted.
        update();
    }
    bool isLoading() const { return m_loading; }

protected:
    void showEvent(QShowEvent*) override
    {
        if (m_loading)
            m_run.start();
    }
    // m_loading is left as it is, so the run starts again if the line is shown while the load
    // still goes on.
    void hideEvent(QHideEvent*) override { m_run.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_loading)
            return;
        QPainter painter(this);
        const double t = m_run.currentValue().toDouble();
        const int segment = std::max(width() / 4, 24);
        // Starts just outside the left edge and ends just outside the right one. At a width of 400
        // the segment is 100 wide, and x goes from -100 over 150 at the halfway point to 400.
        const int x = int((width() + segment) * t) - segment;
        painter.fillRect(QRect(x, 0, segment, height()), ChromeColours::systemAccent());
    }

private:
    QVariantAnimation m_run;
    bool m_loading = false;
};

// The address field's list: translucent, 8-point corners, a soft shadow.
class Dropdown : public QFrame {
public:
    explicit Dropdown(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("omniboxDropdown"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(0, 0, 0, 84));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.97f);
        painter.fillPath(shape, fill);
    }
};

} // namespace

// The toolbar has to exist before the first event filter is installed, because eventFilter() asks
// it for the address field without a check. The first sync and render come last, when the widgets
// they touch are there.
NavigatorPanel::NavigatorPanel(NavigatorController* controller, NavigatorPanelInputs inputs, NavigatorPanelActions actions,
                               std::unique_ptr<SuggestClient> suggestClient, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_inputs(std::move(inputs))
    , m_actions(std::move(actions))
    , m_suggestClient(std::move(suggestClient))
{
    setObjectName(QStringLiteral("navigatorPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new NavigatorToolbar(controller, this);
    m_hairline = new Hairline(this);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setFixedHeight(1);
    PaletteTone::followText(m_divider, QPalette::WindowText, 0.12);
    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("navigatorPageArea"));
    // The page area can change size without the panel doing so, for instance when the toolbar is
    // hidden; the filter then lays out its children, which no layout manages.
    m_pageArea->installEventFilter(this);
    column->addWidget(m_toolbar);
    column->addWidget(m_hairline);
    column->addWidget(m_divider);
    column->addWidget(m_pageArea, 1);

    m_surface = new NavigatorSurface(controller, m_pageArea);
    m_deviceFrame = new NavigatorDeviceFrame(controller, m_surface, m_pageArea);
    m_deviceFrame->hide();
    m_errorOverlay = new NavigatorErrorOverlay(m_pageArea);
    m_errorOverlay->hide();
    m_startPage = new NavigatorStartPage(m_pageArea);
    m_startPage->hide();

    // A child of the panel and not of the page area, and in no layout: placeOverlays() gives it
    // its place under the address field.
    m_dropdown = new Dropdown(this);
    auto* list = new QVBoxLayout(m_dropdown);
    list->setContentsMargins(0, 4, 0, 4);
    m_dropdownList = new LauncherList(LauncherList::Scale::compact, m_dropdown);
    list->addWidget(m_dropdownList);
    m_dropdown->hide();
    m_findBar = new NavigatorFindBar(controller, this);
    m_findBar->hide();

    QLineEdit* omnibox = m_toolbar->omnibox();
    omnibox->installEventFilter(this);
    connect(omnibox, &QLineEdit::textEdited, this, &NavigatorPanel::omniboxEdited);
    connect(m_dropdownList, &LauncherList::committed, this, [this](int index) { commit(index); });
    connect(m_startPage, &NavigatorStartPage::textEdited, this, &NavigatorPanel::startEdited);
    connect(m_startPage, &NavigatorStartPage::moved, this, [this](int step) {
        // The start page only reports the step; the highlighted row is kept here, apart from the
        // one of the address field's list.
        m_startHighlighted = NavigatorDormant::moveHighlight(m_startHighlighted, step, startRows());
        showRows();
    });
    connect(m_startPage, &NavigatorStartPage::escaped, this, &NavigatorPanel::startEscaped);
    connect(m_startPage, &NavigatorStartPage::submitted, this, [this] { commitStart(std::nullopt); });
    connect(m_startPage, &NavigatorStartPage::rowCommitted, this, [this](int index) { commitStart(index); });
    connect(m_startPage, &NavigatorStartPage::clickedAround, this, [this] { m_startPage->field()->setFocus(Qt::MouseFocusReason); });
    connect(m_errorOverlay, &NavigatorErrorOverlay::retry, this, [this] {
        if (m_controller)
            m_controller->retry();
    });
    connect(m_toolbar, &NavigatorToolbar::armRequested, this, [this](const QString& id) {
        if (m_actions.onArm)
            m_actions.onArm(id);
    });
    connect(m_toolbar, &NavigatorToolbar::disarmRequested, this, [this] {
        if (m_actions.onDisarm)
            m_actions.onDisarm();
    });
    connect(m_toolbar, &NavigatorToolbar::openRequested, this, &NavigatorPanel::openInBrowser);

    if (controller) {
        connect(controller, &NavigatorController::changed, this, &NavigatorPanel::render);
        connect(controller, &NavigatorController::urlChanged, this, &NavigatorPanel::syncOmniboxFromController);
        connect(controller, &NavigatorController::addressFocusRequested, this, &NavigatorPanel::focusAddressField);
        connect(controller, &NavigatorController::findBarShowingChanged, this, [this](bool showing) {
            render();
            if (!showing)
                return;
            // The list is closed and the address field loses the keyboard before the find field
            // takes it, with its text selected so that typing replaces the last search.
            dismissDropdownKeepingText();
            m_toolbar->omnibox()->clearFocus();
            m_findBar->field()->setFocus(Qt::OtherFocusReason);
            m_findBar->field()->selectAll();
        });
        connect(controller, &NavigatorController::deviceChanged, this, [this] {
            render();
            m_deviceFrame->refresh();
        });
    }
    bindKeys();
    syncOmniboxFromController();
    render();
}

// Both overlay pointers are guarded: one that was already deleted with the top-level window reads
// as null and is not deleted twice. One that still belongs to the panel is left for Qt to delete
// with its children.
NavigatorPanel::~NavigatorPanel()
{
    // Overlays lifted into the top-level window go with the panel.
    for (QWidget* overlay : {static_cast<QWidget*>(m_dropdown), static_cast<QWidget*>(m_findBar)})
        if (overlay && overlay->parentWidget() != this)
            delete overlay;
    qApp->removeEventFilter(this);
}

void NavigatorPanel::liftOverlays()
{
    // A page in a window of its own (the engine's) sits straight in the
    // top-level window, above everything the window draws: the find bar and
    // the address list then float there in windows of their own, stacked
    // above the page's and cut to their rounded corners. A window shows
    // nothing past its edges, so their soft shadows go.
    if (!m_controller || !m_controller->alternateBrowserView() || !m_dropdown || !m_findBar)
        return;
    QWidget* host = window();
    for (QWidget* overlay : {static_cast<QWidget*>(m_dropdown), static_cast<QWidget*>(m_findBar)}) {
        // Runs on each render, so an overlay already lifted into this window is skipped. If the
        // panel has moved to another top-level window, the parent differs and the overlay is
        // lifted again.
        if (overlay->parentWidget() == host && overlay->testAttribute(Qt::WA_NativeWindow))
            continue;
        // Read before setParent(), which hides the widget; the last step puts the old state back.
        const bool shown = !overlay->isHidden();
        overlay->setGraphicsEffect(nullptr);
        if (overlay->parentWidget() != host)
            overlay->setParent(host);
        overlay->setAttribute(Qt::WA_NativeWindow);
        overlay->setVisible(shown);
    }
}

// The area is given in the panel's coordinates and is mapped to the host's when the overlay has
// been lifted.
void NavigatorPanel::placeOverlay(QWidget* overlay, const QRect& area)
{
    QWidget* host = overlay->parentWidget();
    overlay->setGeometry(QRect(host == this ? area.topLeft() : mapTo(host, area.topLeft()), area.size()));
    if (overlay->testAttribute(Qt::WA_NativeWindow)) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(overlay->rect()), 8, 8);
        // The mask is made anew at each placing because it has to fit the overlay's current size.
        overlay->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    overlay->raise();
    // Qt raises a widget that is already its parent's last child no
    // further, but the page's window is no widget of Qt's.
    if (QWindow* handle = overlay->windowHandle())
        handle->raise();
}

void NavigatorPanel::hideEvent(QHideEvent* event)
{
    // A find bar hidden here comes back with the panel if the controller still has it open,
    // because showEvent() renders again.
    QWidget::hideEvent(event);
    // Lifted overlays are not the panel's children: they hide with it.
    for (QWidget* overlay : {static_cast<QWidget*>(m_dropdown), static_cast<QWidget*>(m_findBar)})
        if (overlay && overlay->parentWidget() != this)
            overlay->hide();
}

QWidget* NavigatorPanel::dropdown() const { return m_dropdown; }

NavigatorFindBar* NavigatorPanel::findBar() const { return m_findBar; }

void NavigatorPanel::bindKeys()
{
    // The toolbar's keys (Back, Forward, Reload) are seen on their way to
    // whichever widget of the panel has the keyboard (eventFilter).
    qApp->installEventFilter(this);
}

void NavigatorPanel::setInputs(NavigatorPanelInputs inputs)
{
    if (inputs == m_inputs)
        return;
    // Compared before the new inputs are moved in, since the old address is gone afterwards. New
    // ports or favourites alone do not sync the address field.
    const bool addressChanged = inputs.url != m_inputs.url;
    m_inputs = std::move(inputs);
    if (addressChanged)
        syncOmniboxFromController();
    render();
}

// A failure rules the start page out even without an address, so that the error overlay can be
// seen. With the controller gone the answer is false.
bool NavigatorPanel::showsStartPage() const
{
    return m_controller && !m_controller->url() && !m_inputs.url && !m_controller->failure();
}

// Sets the whole visible state from the controller and the inputs instead of changing it step by
// step, so it can be called at any time and repeatedly. The overlays are checked too, because once
// lifted they can be deleted with the window before the panel is.
void NavigatorPanel::render()
{
    if (!m_controller || !m_findBar || !m_dropdown)
        return;
    const NavigatorController& c = *m_controller;
    const bool start = showsStartPage();
    m_toolbar->setVisible(!start);
    m_hairline->setVisible(!start);
    m_divider->setVisible(!start);
    // The member is a plain QWidget pointer because Hairline is local to this file; the
    // constructor stores nothing else in it, which makes the cast valid.
    static_cast<Hairline*>(m_hairline)->setLoading(c.isLoading());
    m_toolbar->sync(m_inputs.presentation, c.url() || m_inputs.url);
    if (c.failure())
        m_errorOverlay->setFailure(*c.failure());
    m_errorOverlay->setVisible(c.failure().has_value());
    m_startPage->setVisible(start);
    // A page in a window of its own would show through the start page and
    // the failure's overlay (and the engine's own error page with it).
    m_surface->setVisible(!start && !c.failure());
    liftOverlays();
    // A lifted bar is not hidden by the panel being hidden, so it may be shown only while the
    // panel is visible. As the panel's child it needs no such check, since Qt keeps it off screen
    // along with its parent.
    m_findBar->setVisible(c.findBarShowing() && (m_findBar->parentWidget() == this || isVisible()));
    m_findBar->sync();
    layoutPageArea();
    showRows();
}

// Gives the surface to the device frame or back to the page area, depending on whether the
// controller has a device, then fits everything to the page area.
void NavigatorPanel::layoutPageArea()
{
    if (!m_controller)
        return;
    const QRect area = m_pageArea->rect();
    if (m_controller->device()) {
        // The page moves into the device's screen.
        if (m_surface->parentWidget() != m_deviceFrame) {
            // setParent() hides the widget, so it has to be shown again; the check above avoids
            // doing this at each layout.
            m_surface->setParent(m_deviceFrame);
            m_surface->show();
        }
        m_deviceFrame->setGeometry(area);
        m_deviceFrame->show();
        m_surface->refresh(false);
        m_deviceFrame->refresh();
    } else {
        if (m_surface->parentWidget() != m_pageArea) {
            m_surface->setParent(m_pageArea);
            m_surface->show();
        }
        m_deviceFrame->hide();
        // Without a device the surface goes back to scale 1 and fills the page area.
        m_surface->setScale(1);
        m_surface->setGeometry(area);
        m_surface->refresh(true);
    }
    m_errorOverlay->setGeometry(area);
    m_startPage->setGeometry(area);
    // A surface that has just been given back to the page area lies on top of its siblings, so
    // both covers are raised over it again, the start page last.
    m_errorOverlay->raise();
    m_startPage->raise();
}

void NavigatorPanel::placeOverlays()
{
    if (!m_dropdown || !m_findBar)
        return;
    QLineEdit* omnibox = m_toolbar->omnibox();
    if (m_dropdown->isVisible()) {
        const QRect field(omnibox->mapTo(this, QPoint()), omnibox->size());
        // The list's own height plus 8 for its margins of 4 above and below, limited by the room
        // under the field but never below 40. In a panel 300 high with the field's bottom at 35,
        // at most 253 is left, so a list of 400 is cut to 253.
        const int height = std::min(m_dropdownList->sizeHint().height() + 8, std::max(this->height() - field.bottom() - 12, 40));
        // bottom() is the field's last row of pixels, so 1 leads to the row below it and 4 is the
        // gap.
        placeOverlay(m_dropdown, QRect(field.left(), field.bottom() + 1 + 4, field.width(), height));
    }
    if (m_findBar->isVisible()) {
        m_findBar->adjustSize();
        // Keeps the right edge 12 pixels from the panel's: a bar 320 wide in a panel 800 wide
        // starts at 468. The size is adjusted first, because it changes with the "Not found"
        // label.
        placeOverlay(m_findBar, QRect(QPoint(width() - 12 - m_findBar->width(), 44), m_findBar->size()));
    }
}

void NavigatorPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPageArea();
    placeOverlays();
}

// Renders each time the panel is shown, while the part after the m_appeared check runs only the
// first time: without an address the start page gets the keyboard and a port scan is asked for.
void NavigatorPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_controller)
        return;
    render();
    if (m_appeared)
        return;
    m_appeared = true;
    syncOmniboxFromController();
    if (!m_controller->url() && !m_inputs.url) {
        m_startPage->field()->setFocus(Qt::OtherFocusReason);
        if (m_actions.onNeedsPortScan)
            m_actions.onNeedsPortScan();
    }
    // A request made before the panel was connected to the controller's signal is noticed by its
    // number, which differs from the last one answered.
    if (m_controller->addressFocusRequest() != m_answeredAddressFocus)
        focusAddressField();
}

void NavigatorPanel::focusAddressField()
{
    if (!m_controller)
        return;
    m_answeredAddressFocus = m_controller->addressFocusRequest();
    // Tried now and twice more, for a view that is still coming on screen.
    for (const int delay : {0, 100, 300})
        QTimer::singleShot(delay, this, [this] {
            // Decided when each timer fires, not when it is set, because the panel may have got an
            // address in the meantime. The timers are bound to the panel and do nothing once it is
            // deleted.
            if (showsStartPage())
                m_startPage->field()->setFocus(Qt::OtherFocusReason);
            else
                m_toolbar->omnibox()->setFocus(Qt::OtherFocusReason);
        });
}

void NavigatorPanel::openInBrowser()
{
    // The controller's address comes first; the persisted one stands in while the controller has
    // none or is gone.
    const std::optional<QUrl> address = m_controller && m_controller->url() ? m_controller->url() : m_inputs.url;
    if (!address)
        return;
    if (m_actions.openInBrowser) {
        m_actions.openInBrowser(*address);
        return;
    }
    // Only web pages go to the desktop's browser.
    const QString scheme = address->scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        QDesktopServices::openUrl(*address);
}

// Serves three kinds of watched objects: the whole application for moves and chords, the page area
// for its size, and the address field for focus, clicks and keys. Returning true keeps the event
// from its receiver.
bool NavigatorPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Lifted overlays follow the panel wherever it moves in the window.
    if (event->type() == QEvent::Move && watched->isWidgetType() && m_findBar && m_findBar->parentWidget() != this
        && static_cast<QWidget*>(watched)->isAncestorOf(this))
        placeOverlays();
    // The panel's chords, wherever the keyboard is inside the panel: the
    // page's view would otherwise take them for the page.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && m_controller
        && watched->isWidgetType()
        && (isAncestorOf(static_cast<QWidget*>(watched)) || (m_findBar && m_findBar->isAncestorOf(static_cast<QWidget*>(watched))))) {
        const QKeyCombination pressed = static_cast<QKeyEvent*>(event)->keyCombination();
        std::function<void(NavigatorController&)> action;
        // The modifiers have to match exactly, so Alt+Shift+Left is not taken for Back.
        if (pressed == QKeyCombination(Qt::AltModifier, Qt::Key_Left))
            action = [](NavigatorController& c) { c.goBack(); };
        else if (pressed == QKeyCombination(Qt::AltModifier, Qt::Key_Right))
            action = [](NavigatorController& c) { c.goForward(); };
        else if (pressed == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_R))
            action = [](NavigatorController& c) { c.reload(); };
        if (action) {
            // Accepting the ShortcutOverride makes Qt send the chord on as a KeyPress instead of
            // looking for a shortcut. Only the KeyPress runs the action, so one press does not go
            // back two pages.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                action(*m_controller);
            return true;
        }
    }
    if (watched == m_pageArea && event->type() == QEvent::Resize) {
        layoutPageArea();
        // Not consumed, so that the page area still handles its own resize.
        return false;
    }
    if (watched == m_toolbar->omnibox()) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (m_actions.onNeedsPortScan)
                m_actions.onNeedsPortScan();
            break;
        case QEvent::FocusOut:
            // A popup such as the field's context menu takes the keyboard only for a while, so the
            // list stays open for it.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                dismissDropdownKeepingText();
            break;
        case QEvent::MouseButtonPress:
            // A click counts as editing even before a letter is typed, and the flag is set before
            // the rows are brought up to date.
            m_editingOmnibox = true;
            showRows();
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Chords with Ctrl or Alt are left to the field, so the arrows, Escape and Return are
            // handled here only without them.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
                break;
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                m_highlighted = NavigatorDormant::moveHighlight(m_highlighted, key->key() == Qt::Key_Down ? 1 : -1, omniboxRows());
                showRows();
                return true;
            case Qt::Key_Escape:
                dismissDropdownKeepingText();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // No row index is passed, unlike the list's committed signal, which names the row
                // it was given.
                commit(std::nullopt);
                return true;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
