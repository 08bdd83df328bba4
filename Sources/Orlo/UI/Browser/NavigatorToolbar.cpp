/*
 * Lays out a row of browser controls around an address field and keeps them in step with a
 * controller. Clicks on the navigation, zoom, device and tools controls go straight to the
 * controller, while opening the page elsewhere and choosing or stopping an agent leave as signals.
 * State comes back through sync, which the owner has to call after a change, as the toolbar does
 * not listen to the controller. sync updates the buttons at each call but rebuilds the badges and
 * the agent menu only when the presentation differs from the last one shown.
 */
#include "Orlo/UI/Browser/NavigatorToolbar.h"

#include "Orlo/UI/Browser/NavigatorButton.h"
#include "Orlo/UI/Browser/NavigatorChords.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace orlo {

NavigatorBadge::NavigatorBadge(QString text, std::optional<QColor> tint, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_tint(tint)
{
    setToolTip(PlainText::tooltip(m_text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Looked up at each call, so a badge without its own tint follows a change of palette.
QColor NavigatorBadge::tint() const { return m_tint ? *m_tint : ChromeColours::secondary(palette()); }

// Used for both measuring and painting; if the two used different fonts, the text would no longer
// fit the capsule.
QFont NavigatorBadge::badgeFont() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.78);
    small.setWeight(QFont::Medium);
    return small;
}

// Adds 6 at each side and 2 above and below: text 50 wide and 14 high gives a badge of 62 by 18.
QSize NavigatorBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(m_text) + 12, metrics.height() + 4};
}

void NavigatorBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // A corner radius of half the height makes both ends full half circles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor drive = tint();
    painter.fillPath(capsule, ChromeColours::withAlpha(drive, 0.18));
    painter.setPen(QPen(drive, 1));
    painter.drawPath(capsule);
    painter.setFont(badgeFont());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// Rounds instead of cutting off, since a product can land just below the whole number: 0.29 times
// 100 comes out slightly under 29 in a double, yet reads "29%".
QString NavigatorToolbar::zoomText(double zoom) { return QString::number(std::lround(zoom * 100)) + u'%'; }

// Builds the controls once; what depends on the page is set later by sync. The handlers test
// m_controller at each click because it is a QPointer, which turns null when the controller is
// destroyed before the toolbar.
NavigatorToolbar::NavigatorToolbar(NavigatorController* controller, QWidget* parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("navigatorToolbar"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    m_back = new NavigatorButton(QStringLiteral("chevron.left"), NavigatorChords::tooltip(QStringLiteral("Back"), ShortcutID::pageBack), this);
    m_forward = new NavigatorButton(QStringLiteral("chevron.right"),
                                    NavigatorChords::tooltip(QStringLiteral("Forward"), ShortcutID::pageForward), this);
    m_reload = new NavigatorButton(QStringLiteral("arrow.clockwise"),
                                   NavigatorChords::tooltip(QStringLiteral("Reload"), ShortcutID::pageReload), this);
    m_omnibox = new QLineEdit(this);
    m_omnibox->setObjectName(QStringLiteral("omnibox"));
    m_omnibox->setPlaceholderText(QStringLiteral("Search or enter address"));
    m_omnibox->setClearButtonEnabled(false);
    // The badges get a container of their own, so that badges() can find them as its direct
    // children and sync can hide them all together.
    m_badgeBox = new QWidget(this);
    auto* badges = new QHBoxLayout(m_badgeBox);
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    m_zoom = new QToolButton(this);
    m_zoom->setObjectName(QStringLiteral("zoomButton"));
    m_zoom->setAutoRaise(true);
    // A click on the zoom leaves the keyboard focus where it was, for instance in the address
    // field.
    m_zoom->setFocusPolicy(Qt::NoFocus);
    QFont digits = m_zoom->font();
    digits.setPointSizeF(digits.pointSizeF() * 0.85);
    digits.setStyleHint(QFont::Monospace);
    m_zoom->setFont(digits);
    m_zoom->setToolTip(NavigatorChords::tooltip(QStringLiteral("Reset zoom to 100%"), ShortcutID::actualSize));
    m_drive = new NavigatorButton(QStringLiteral("cursorarrow"), QStringLiteral("Let an agent drive this panel"), this);
    m_driveMenu = new QMenu(m_drive);
    // Menus do not show their actions' tooltips by default; rebuildDriveMenu puts the reason for a
    // disabled agent there.
    m_driveMenu->setToolTipsVisible(true);
    m_drive->setMenu(m_driveMenu);
    // The menu opens on the press itself, so the button needs no clicked handler of its own.
    m_drive->setPopupMode(QToolButton::InstantPopup);
    m_device = new NavigatorButton(QStringLiteral("display"), QStringLiteral("Device preview"), this);
    m_deviceMenu = new QMenu(m_device);
    // An empty device stands for the plain desktop page; the presets below each pass a device.
    m_deviceMenu->addAction(QStringLiteral("Desktop"), this, [this] {
        if (m_controller)
            m_controller->setDevice(std::nullopt);
    });
    m_deviceMenu->addSeparator();
    for (const NavigatorDevice& preset : NavigatorDevice::all()) {
        QAction* action = m_deviceMenu->addAction(PlainText::menu(preset.name));
        action->setData(preset.id);
        // The preset is captured by value, because the loop's reference is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, preset] {
            if (m_controller)
                m_controller->setDevice(preset);
        });
    }
    m_device->setMenu(m_deviceMenu);
    m_device->setPopupMode(QToolButton::InstantPopup);
    m_tools = new NavigatorButton(QStringLiteral("hammer"), QStringLiteral("Dock Chromium DevTools"), this);
    m_rotate = new NavigatorButton(QStringLiteral("rotate.right"), QStringLiteral("Rotate device"), this);
    m_open = new NavigatorButton(QStringLiteral("arrow.up.forward.square"), QStringLiteral("Open in Browser"), this);

    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_reload);
    // The address field alone has a stretch factor, so it takes the width the other controls leave
    // over.
    row->addWidget(m_omnibox, 1);
    row->addWidget(m_badgeBox);
    row->addWidget(m_zoom);
    row->addWidget(m_drive);
    row->addWidget(m_device);
    row->addWidget(m_tools);
    row->addWidget(m_rotate);
    row->addWidget(m_open);

    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->goBack();
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->goForward();
    });
    connect(m_reload, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->reload();
    });
    connect(m_zoom, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->resetZoom();
    });
    // The same call is made whether or not tools are docked; sync changes just the symbol and the
    // tooltip.
    connect(m_tools, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->showDeveloperTools();
    });
    connect(m_rotate, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->rotateDevice();
    });
    connect(m_open, &QToolButton::clicked, this, &NavigatorToolbar::openRequested);
}

QList<NavigatorBadge*> NavigatorToolbar::badges() const { return m_badgeBox->findChildren<NavigatorBadge*>(Qt::FindDirectChildrenOnly); }

// Without a controller nothing is updated and the last state stays on show. hasAddress comes from
// the caller and decides only whether the page can be opened elsewhere.
void NavigatorToolbar::sync(const BrowserDrivePresentation& presentation, bool hasAddress)
{
    if (!m_controller)
        return;
    const NavigatorController& c = *m_controller;
    m_back->setEnabled(c.canGoBack());
    m_forward->setEnabled(c.canGoForward());
    m_zoom->setVisible(c.zoom() != 1.0);
    m_zoom->setText(zoomText(c.zoom()));
    m_drive->setVisible(c.canBeDriven());
    m_drive->setSymbol(presentation.state.kind == BrowserDrivePresentation::State::Kind::idle ? QStringLiteral("cursorarrow")
                                                                                               : QStringLiteral("cursorarrow.click.2"));
    m_device->setSymbol(c.device() ? QStringLiteral("iphone") : QStringLiteral("display"));
    m_tools->setVisible(c.hasDeveloperTools());
    m_tools->setSymbol(c.alternateDeveloperToolsView() ? QStringLiteral("xmark.rectangle") : QStringLiteral("hammer"));
    m_tools->setToolTip(c.alternateDeveloperToolsView() ? QStringLiteral("Close Chromium DevTools") : QStringLiteral("Dock Chromium DevTools"));
    m_rotate->setVisible(c.device().has_value());
    m_open->setEnabled(hasAddress);
    // m_shown is empty before the first call and an empty optional equals no value, so the first
    // sync always builds. Later calls with an equal presentation leave the badges and the menu,
    // which may be open, untouched.
    if (m_shown != presentation) {
        m_shown = presentation;
        // Deleted at once rather than with deleteLater: the count further down would otherwise
        // still find the old badges. badges() returns a separate list, so deleting does not
        // disturb the loop.
        for (NavigatorBadge* badge : badges())
            delete badge;
        // Green while an agent drives or may; grey while DevTools inspect.
        const std::optional<QColor> tint = presentation.state.kind == BrowserDrivePresentation::State::Kind::inspected
            ? std::nullopt
            : std::optional(QColor(52, 199, 89));
        // Up to three badges appear, in this order; a text that is absent leaves no gap.
        for (const std::optional<QString>& text : {presentation.badgeText(), presentation.scopeText(), presentation.provenanceText()})
            if (text)
                m_badgeBox->layout()->addWidget(new NavigatorBadge(*text, tint, m_badgeBox));
        // An empty box is hidden because the row would still put its spacing around a visible one.
        m_badgeBox->setVisible(!badges().isEmpty());
        rebuildDriveMenu(presentation);
    }
}

// Starts from an empty menu each time. QMenu::clear deletes the actions the menu owns, and their
// connections go with them, so no old entry can still emit an agent's id.
void NavigatorToolbar::rebuildDriveMenu(const BrowserDrivePresentation& presentation)
{
    m_driveMenu->clear();
    // A disabled line tells the user why there is nothing to choose, where an empty menu would
    // show nothing.
    if (presentation.items.isEmpty())
        m_driveMenu->addAction(QStringLiteral("No agent panels running in this project"))->setEnabled(false);
    for (const BrowserDrivePresentation::MenuItem& item : presentation.items) {
        QAction* action = m_driveMenu->addAction(PlainText::menu(item.title));
        action->setEnabled(item.isEnabled);
        action->setToolTip(PlainText::tooltip(item.disabledReason.value_or(QString())));
        // The id is copied into the handler, since the item belongs to the caller's presentation
        // and may be gone when the action is triggered.
        connect(action, &QAction::triggered, this, [this, id = item.agentPanelId] { emit armRequested(id); });
    }
    if (presentation.showsStopDriving) {
        m_driveMenu->addSeparator();
        m_driveMenu->addAction(QStringLiteral("Stop driving"), this, &NavigatorToolbar::disarmRequested);
    }
}

} // namespace orlo
