/*
 * Shows the settings dialog: a title bar, a row of tab buttons and a stack holding one page per
 * pane. A tab click calls select, which marks the tab, builds the page on its first visit, keeps
 * it for later ones and fits the dialog to the screen. The updater's signal drives refreshDot,
 * which puts a dot on the About tab while a newer version is known. Closing runs through done,
 * which tells the owner once.
 */
#include "Orlo/UI/Settings/OrloSettingsView.h"

#include "Orlo/Environment/OrloUpdater.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The close button of the title bar: the symbol in the secondary colour.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        // The button has no text, so assistive tools need this name.
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SymbolImage::paint(painter, QStringLiteral("xmark.circle.fill"), QRectF(rect()).adjusted(2, 2, -2, -2),
                           palette().color(QPalette::PlaceholderText));
    }
};

// The header block's faint fill.
class HeaderBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), SettingsStyle::textTint(this, 0.04));
    }
};

} // namespace

SettingsTabButton::SettingsTabButton(SettingsPane pane, QWidget* parent)
    : QAbstractButton(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("tab-") + SettingsPanes::rawValue(pane));
    setText(SettingsPanes::title(pane));
    setAccessibleName(SettingsPanes::title(pane));
    setCursor(Qt::PointingHandCursor);
    // The tab can be reached with the Tab key, but a mouse click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
}

void SettingsTabButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SettingsTabButton::setDot(bool dot)
{
    if (m_dot == dot)
        return;
    m_dot = dot;
    update();
}

// Mirrors the layout in paintEvent, so the two must change together. The height is 7 above the
// symbol, 20 for it, a gap of 3, the title and 7 below; the width is the title, at least 20, plus
// 10 on each side. A title 46 wide and 12 high gives 66 by 42.
QSize SettingsTabButton::sizeHint() const
{
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 0.8);
    title.setWeight(QFont::Medium);
    const int width = std::max(QFontMetrics(title).horizontalAdvance(text()), 20) + 20;
    return QSize(width, 20 + 3 + QFontMetrics(title).height() + 14);
}

void SettingsTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover: a selected tab under the pointer keeps the stronger fill.
    if (m_selected || m_hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, SettingsStyle::textTint(this, m_selected ? 0.1 : 0.05));
    }
    const QColor colour = m_selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    const QRectF symbol((width() - 17) / 2.0, 7, 17, 20);
    SymbolImage::paint(painter, SettingsPanes::symbol(m_pane), symbol, colour);
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0a, 0x84, 0xff));
        // A circle 6 across, centred 5 right of the symbol's right edge and 1 above its top. In a
        // tab 60 wide the symbol ends at 38.5, so the dot spans 40.5 to 46.5.
        painter.drawEllipse(QRectF(symbol.right() + 5 - 3, symbol.top() - 1 - 3, 6, 6));
    }
    // The same font as in sizeHint; a larger one here would not fit the measured width.
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 0.8);
    title.setWeight(QFont::Medium);
    painter.setFont(title);
    painter.setPen(colour);
    painter.drawText(QRectF(0, symbol.bottom() + 3, width(), QFontMetricsF(title).height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

void SettingsTabButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsTabButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The route parameter is moved from, so the selection reads the pane from the member. Members are
// initialised in the order of their declaration, so m_route has to be declared before m_selection.
OrloSettingsView::OrloSettingsView(SettingsRoute route, Services services, QWidget* parent)
    : QDialog(parent)
    , m_route(std::move(route))
    , m_services(std::move(services))
    , m_selection(m_route.pane)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new HeaderBlock(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(16, 10, 16, 10);
    // Offsets the 20-pixel close button on the other side, so the title sits in the middle.
    titleBar->addSpacing(20);
    titleBar->addStretch();
    titleBar->addWidget(SettingsStyle::label(QStringLiteral("Settings"), header, 1.05, true));
    titleBar->addStretch();
    m_close = new CloseButton(header);
    m_close->setObjectName(QStringLiteral("settingsClose"));
    // QDialog's reject ends in done, as the Escape key does, so both ways out notify the owner.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    titleBar->addWidget(m_close);
    headerColumn->addLayout(titleBar);
    auto* line = new QFrame(header);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    headerColumn->addWidget(line);
    auto* tabBar = new QHBoxLayout;
    tabBar->setContentsMargins(12, 8, 12, 8);
    tabBar->setSpacing(2);
    tabBar->addStretch();
    for (const SettingsPane pane : SettingsPanes::all()) {
        auto* tab = new SettingsTabButton(pane, header);
        connect(tab, &QAbstractButton::clicked, this, [this, pane] { select(pane); });
        tabBar->addWidget(tab);
        m_tabs.append(tab);
    }
    tabBar->addStretch();
    headerColumn->addLayout(tabBar);
    column->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    if (m_services.updater)
        connect(m_services.updater, &OrloUpdater::availableUpdateVersionChanged, this, &OrloSettingsView::refreshDot);
    refreshDot();
    // Runs last, as it needs the tabs and the stack.
    select(m_selection);
}

// Safe to call again for the current pane: the page is found in m_panes and only shown. The route
// reaches a pane just once, when it is built.
void OrloSettingsView::select(SettingsPane pane)
{
    m_selection = pane;
    for (SettingsTabButton* tab : m_tabs)
        tab->setSelected(tab->pane() == pane);
    QWidget* shown = m_panes.value(int(pane));
    if (!shown) {
        // The stack is passed as the parent. A missing factory and one that returns null both lead
        // to the placeholder page.
        shown = m_services.makePane ? m_services.makePane(pane, m_route, m_stack) : nullptr;
        if (!shown) {
            // A pane this build does not have yet: a page that names it.
            QLabel* page = SettingsStyle::secondaryLabel(SettingsPanes::title(pane), m_stack, 1.1);
            page->setAlignment(Qt::AlignCenter);
            shown = page;
        }
        // A name the pane gave itself is kept; only a nameless one gets "pane-" and the pane's raw
        // value.
        shown->setObjectName(shown->objectName().isEmpty() ? QStringLiteral("pane-") + SettingsPanes::rawValue(pane) : shown->objectName());
        m_panes.insert(int(pane), shown);
        m_stack->addWidget(shown);
    }
    m_stack->setCurrentWidget(shown);
    // Never larger than the screen it shows on, so the close button stays in reach.
    QSize size = pane == SettingsPane::skills ? skillsSize : paneSize;
    // The parent's screen is preferred, since the first call comes from the constructor, before
    // the dialog has been placed.
    const QWidget* anchor = parentWidget() ? parentWidget() : this;
    if (const QScreen* screen = anchor->screen())
        size = size.boundedTo(screen->availableSize());
    // Each side is limited on its own: 1000 by 900 on an available area of 1440 by 860 becomes
    // 1000 by 860. The user cannot resize the dialog.
    setFixedSize(size);
}

void OrloSettingsView::refreshDot()
{
    // Without an updater no version is known, and the dot stays off.
    const bool known = m_services.updater && m_services.updater->availableUpdateVersion().has_value();
    for (SettingsTabButton* tab : m_tabs)
        tab->setDot(tab->pane() == SettingsPane::about && known);
}

void OrloSettingsView::done(int result)
{
    // The flag is set before the callback, so a callback that closes the dialog again does not run
    // a second time. The owner is told before QDialog finishes closing.
    if (!m_dismissed) {
        m_dismissed = true;
        if (m_services.onDismiss)
            m_services.onDismiss();
    }
    QDialog::done(result);
}

} // namespace orlo
