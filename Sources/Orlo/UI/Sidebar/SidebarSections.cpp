/*
 * Draws the sidebar's buttons, its new panel section and its handoff toast, and passes their
 * clicks on to the sidebar. The new panel section keeps its open tray and page in the sidebar's
 * shared state: a click changes that state and asks for a refresh, and setProject then builds,
 * updates or retires the tray to match. The tray's actions lead to SidebarLaunches or to the
 * sidebar's callbacks. The other widgets hold what they were given and call back when used.
 */
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/Handoff/HandoffToast.h"

#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Sidebar/SidebarLaunches.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/Caches/OllamaModelsCache.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

namespace {

using SidebarFont::sized;

void paintBox(QWidget* widget, qreal fill, qreal border, qreal radius)
{
    // The half pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the
    // widget. A widget of 100 by 30 gets a box of 99 by 29 starting at 0.5, 0.5.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ChromeColours::primary(widget->palette());
    painter.setBrush(ChromeColours::withAlpha(primary, fill));
    painter.setPen(QPen(ChromeColours::withAlpha(primary, border), 1));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

// ------------------------------------------------------------------ glyph button

SidebarGlyphButton::SidebarGlyphButton(QString symbol, QString title, qreal glyphSize, qreal titleSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_glyphSize(glyphSize)
    , m_titleSize(titleSize)
{
    // Measuring and painting both read the title back through text(), so they work on the same
    // processed line.
    setText(OutsideText::line(title));
    setCursor(Qt::PointingHandCursor);
    // The horizontal policy also steers painting: paintEvent centres the content only when it is
    // Expanding.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SidebarGlyphButton::setSelected(bool selected)
{
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

void SidebarGlyphButton::setTrailingSymbol(const std::optional<QString>& symbol)
{
    m_trailing = symbol;
    update();
}

QSize SidebarGlyphButton::sizeHint() const
{
    const qreal title = QFontMetricsF(sized(m_titleSize, QFont::DemiBold)).horizontalAdvance(text());
    const qreal hint = m_hint.isEmpty() ? 0 : 4 + QFontMetricsF(sized(9)).horizontalAdvance(m_hint);
    // The widths must match those in paintEvent: a gap of 5 after the glyph, 8 at each side and 12
    // for a trailing symbol. A glyph of 9 and a title of 50 ask for 80, or 92 with the symbol.
    return {int(std::ceil(m_glyphSize + 5 + title + hint + 16 + (m_trailing ? 12 : 0))),
            int(std::ceil(QFontMetricsF(sized(m_titleSize)).height() + 8))};
}

void SidebarGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor primary = ChromeColours::primary(pal);
    if (m_filled || m_selected || m_hovering || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(primary, m_selected ? 0.12 : (m_hovering ? 0.07 : 0)));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    // A set tint wins over the selected colour, so a tinted button keeps its ink when selected.
    const QColor ink = m_tint ? *m_tint : (m_selected ? primary : ChromeColours::secondary(pal));
    const QFont font = sized(m_titleSize, QFont::DemiBold);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal trailing = m_trailing ? 12 : 0;
    // The chord hint shows only where the title fits beside it.
    qreal hintWidth = m_hint.isEmpty() ? 0 : 4 + QFontMetricsF(sized(9)).horizontalAdvance(m_hint);
    // With a glyph of 9, a title of 50 and a hint of 20 including its gap, the sum is 100. A
    // button 99 wide drops the hint so the title stays whole.
    if (m_glyphSize + 5 + textWidth + hintWidth + trailing + 16 > width())
        hintWidth = 0;
    const qreal content = m_glyphSize + 5 + textWidth + hintWidth;
    // Centring a content of 64 in a width of 200 starts at 68. Content wider than the button would
    // give a negative start, which the next line raises to the margin of 8.
    qreal x = sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? (width() - content) / 2 : 8;
    x = std::max<qreal>(8, x);
    const qreal cy = height() / 2.0;
    SymbolImage::paint(painter, m_symbol, QRectF(x, cy - m_glyphSize / 2, m_glyphSize, m_glyphSize), ink);
    x += m_glyphSize + 5;
    painter.setFont(font);
    painter.setPen(ink);
    // What remains for the title after the margin, the hint and the trailing symbol. It is held at
    // zero because a very narrow button would make it negative.
    const qreal room = std::max<qreal>(0, width() - x - 8 - hintWidth - trailing);
    painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room));
    // Moves on by the drawn width and not by the whole room, so the hint follows directly after a
    // short title.
    x += std::min(textWidth, room);
    if (hintWidth > 0) {
        painter.setFont(sized(9));
        painter.setPen(ChromeColours::tertiary(pal));
        painter.drawText(QRectF(x + 4, 0, hintWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_hint);
    }
    // The symbol is 8 wide and ends 8 from the right edge, whether or not the content is centred.
    if (m_trailing)
        SymbolImage::paint(painter, *m_trailing, QRectF(width() - 8 - 8, cy - 4, 8, 8), ChromeColours::tertiary(pal));
}

QSize SidebarGlyphButton::minimumSizeHint() const
{
    const qreal title = QFontMetricsF(sized(m_titleSize, QFont::DemiBold)).horizontalAdvance(text());
    // Leaves out the hint, which paintEvent drops when space is short, but still leaves room for
    // the full title.
    return {int(std::ceil(m_glyphSize + 5 + title + 16 + (m_trailing ? 12 : 0))), sizeHint().height()};
}

void SidebarGlyphButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void SidebarGlyphButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

// ------------------------------------------------------------------ add project

AddProjectControl::AddProjectControl(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new SidebarGlyphButton(QStringLiteral("plus"), QStringLiteral("Add Project"), 9, 12, this);
    // Expanding makes the button fill the row and also makes it centre its glyph and title.
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setMinimumHeight(30);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Without suggestions the menu would offer a single choice, so the click goes straight to
        // choosing a folder.
        if (m_suggestions.isEmpty()) {
            if (m_onAddProject)
                m_onAddProject();
            return;
        }
        QMenu menu(this);
        fillMenu(menu);
        // exec returns only after the menu has closed, so the menu can live on the stack while its
        // actions run.
        menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
    });
}

void AddProjectControl::setSuggestions(const QList<ProjectSuggestion>& suggestions, std::function<void()> onAddProject,
                                       std::function<void(const ProjectSuggestion&)> onAddSuggestion)
{
    m_suggestions = suggestions;
    m_onAddProject = std::move(onAddProject);
    m_onAddSuggestion = std::move(onAddSuggestion);
    // The chevron appears exactly when a click opens the menu and not the folder choice.
    m_button->setTrailingSymbol(suggestions.isEmpty() ? std::nullopt : std::optional(QStringLiteral("chevron.down")));
}

void AddProjectControl::fillMenu(QMenu& menu) const
{
    menu.addSection(QStringLiteral("Recent folders"));
    for (const ProjectSuggestion& suggestion : m_suggestions) {
        QAction* action = menu.addAction(suggestion.name);
        action->setData(suggestion.path);
        action->setToolTip(suggestion.path);
        // The callback and the suggestion are copied into the connection, so a setSuggestions call
        // while the menu is open does not change what its entries do.
        QObject::connect(action, &QAction::triggered, &menu, [add = m_onAddSuggestion, suggestion] {
            if (add)
                add(suggestion);
        });
    }
    menu.addSeparator();
    QAction* choose = menu.addAction(QStringLiteral("Choose Folder…"));
    QObject::connect(choose, &QAction::triggered, &menu, [add = m_onAddProject] {
        if (add)
            add();
    });
}

void AddProjectControl::paintEvent(QPaintEvent*)
{
    paintBox(this, 0.06, 0.13, 8);
}

// ------------------------------------------------------------------ new panel section

NewPanelSection::NewPanelSection(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 5, 8, 5);
    header->setSpacing(4);
    auto* label = new SidebarGlyphButton(QStringLiteral("plus"), QStringLiteral("New"), 9, 12, this);
    // The glyph button serves here only for its look; letting the mouse through keeps it from
    // reacting to hovers and clicks.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(label);
    header->addStretch(1);
    m_agent = new NewTrayButton(QStringLiteral("Agent"), ChordText::of(ShortcutID::newAgent), this);
    m_panel = new NewTrayButton(QStringLiteral("Panel"), ChordText::of(ShortcutID::newPanel), this);
    header->addWidget(m_agent);
    header->addWidget(m_panel);
    column->addLayout(header);
    m_divider = new QFrame(this);
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    m_divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35)"));
    column->addWidget(m_divider);
    m_divider->hide();
    connect(m_agent, &QAbstractButton::clicked, this, [this] { toggle(NewPanelTrayEntry::agents); });
    connect(m_panel, &QAbstractButton::clicked, this, [this] { toggle(NewPanelTrayEntry::panels); });
}

// The actions that start something share one order: copy the project, and the placement where an
// agent needs it, then close, then launch. The copies come first because closing asks for a
// refresh, and a refresh can replace m_project.
NewPanelTray::Actions NewPanelSection::trayActions()
{
    // The tray is this section's child: its actions run while the section lives.
    NewPanelTray::Actions a;
    a.onShell = [this] {
        const Project project = m_project;
        close();
        m_sidebar->launches()->openShell(project);
    };
    a.onAgent = [this](AgentID agent) {
        const Project project = m_project;
        const WorktreeOffer::Placement where = m_sidebar->state().newPanelTrayPlacement;
        close();
        m_sidebar->launches()->startAgent(agent, project, where, std::nullopt);
    };
    a.onCustomAgent = [this](const CustomAgent& custom, AgentID agent) {
        const Project project = m_project;
        const WorktreeOffer::Placement where = m_sidebar->state().newPanelTrayPlacement;
        close();
        m_sidebar->launches()->startAgent(agent, project, where, custom);
    };
    // Choosing a reviewer does not close the tray here; the callback decides what follows.
    a.onReviewerAgent = [this](AgentID agent) {
        if (m_sidebar->callbacks().onChooseReviewer)
            m_sidebar->callbacks().onChooseReviewer(agent);
    };
    a.onCreateAgent = [this] {
        close();
        if (m_sidebar->callbacks().onCreateAgent)
            m_sidebar->callbacks().onCreateAgent();
    };
    a.onBrowser = [this](const std::optional<QUrl>& url) {
        const Project project = m_project;
        close();
        m_sidebar->launches()->openBrowser(project, url);
    };
    a.onOllamaSignIn = [this](const QUrl& url) {
        // The tray stays open while the sign-in runs in the browser.
        const auto open = m_sidebar->callbacks().openURL;
        // With a models cache the sign-in runs through it and it receives a function for opening
        // links. Without one the link is opened directly. The lambda holds a copy of the callback,
        // so it does not depend on this section.
        if (OllamaModelsCache* models = m_sidebar->models().ollamaModels)
            models->beginSignIn(url, m_sidebar->models().ollamaHost, [open](const QUrl& u) {
                if (open)
                    open(u);
            });
        else if (open)
            open(url);
    };
    a.onLocalModel = [this](const OllamaModel& model, bool launchAnyway) {
        const Project project = m_project;
        close();
        m_sidebar->launches()->openLocalModel(project, model.name, model.location, launchAnyway);
    };
    // When nobody handles the recheck, done is called at once so that the caller is not left
    // waiting.
    a.onRecheckAgents = [this](std::function<void()> done) {
        if (m_sidebar->callbacks().onRecheckAgents)
            m_sidebar->callbacks().onRecheckAgents(std::move(done));
        else if (done)
            done();
    };
    return a;
}

void NewPanelSection::close()
{
    // Only the state changes here. The tray itself goes in setProject, which retires it once the
    // state no longer names this project.
    m_sidebar->state().newPanelTrayProjectId.reset();
    m_sidebar->scheduleRefresh();
}

void NewPanelSection::setProject(const Project& project)
{
    m_project = project;
    SidebarState& state = m_sidebar->state();
    // The state holds one project id, so opening a tray in one section leaves the others closed at
    // their next setProject.
    const bool isOpen = state.newPanelTrayProjectId == project.id;
    const bool onPanels = state.newPanelTrayPage.kind == NewPanelTrayPage::Kind::panels;
    // Every page other than panels belongs to the Agent button, the local model page included.
    m_agent->setSelected(isOpen && !onPanels);
    m_panel->setSelected(isOpen && onPanels);
    if (isOpen) {
        NewPanelTrayInputs inputs;
        inputs.agents = AgentTrayRow::rows(m_sidebar->values().agentAvailability);
        inputs.customAgents = m_sidebar->values().customAgents;
        // The section's own Agent and Panel buttons already switch the page.
        inputs.showsPageSwitch = false;
        if (OllamaModelsCache* models = m_sidebar->models().ollamaModels) {
            inputs.models = models->list();
            inputs.account = models->account();
        }
        // An open tray is kept across refreshes and only receives the new page and inputs; a new
        // one is built only after a close.
        if (!m_tray) {
            // A tray opened afresh unfurls its rows again.
            m_tray = new NewPanelTray(trayActions(), this);
            m_tray->setContentsMargins(0, 3, 0, 3);
            layout()->addWidget(m_tray);
            // Shown with the section (never hidden explicitly, which would
            // keep it hidden when the section shows).
            if (isVisible())
                m_tray->show();
            // Page changes made inside the tray are written back to the shared state, or the next
            // setProject would return the tray to the old page.
            connect(m_tray, &NewPanelTray::pageChanged, this, [this](const NewPanelTrayPage& page) {
                m_sidebar->state().newPanelTrayPage = page;
                m_agent->setSelected(page.kind != NewPanelTrayPage::Kind::panels);
                m_panel->setSelected(page.kind == NewPanelTrayPage::Kind::panels);
                // The server is asked when its page is shown.
                if (page.kind == NewPanelTrayPage::Kind::localModel)
                    if (OllamaModelsCache* models = m_sidebar->models().ollamaModels)
                        models->refresh(m_sidebar->models().ollamaHost);
            });
        }
        m_tray->setPage(state.newPanelTrayPage);
        m_tray->setInputs(std::move(inputs));
        // Read back after both calls, so the state follows the tray if it settled on a page other
        // than the one asked for.
        state.newPanelTrayPage = m_tray->page();
    } else if (m_tray) {
        // The pointer is cleared as well, since a null m_tray is what makes the next opening build
        // a new tray.
        SidebarWidgets::retire(m_tray);
        m_tray = nullptr;
    }
    m_divider->setVisible(isOpen);
    // Disabling the section also disables its children, so a missing project can start nothing
    // from an open tray.
    setEnabled(!WorkspaceController::isMissing(project));
}

void NewPanelSection::toggle(NewPanelTrayEntry entry)
{
    SidebarState& state = m_sidebar->state();
    const NewPanelTrayPage target = entry == NewPanelTrayEntry::panels ? NewPanelTrayPage::panels() : NewPanelTrayPage::agents();
    const bool onPanels = state.newPanelTrayPage.kind == NewPanelTrayPage::Kind::panels;
    const bool onTarget = entry == NewPanelTrayEntry::panels ? onPanels : !onPanels;
    // A click on the button whose side is showing closes the tray; any other click opens it or
    // switches sides. Clicking Agent on the local model page therefore closes it, since that page
    // counts as the agent side.
    if (state.newPanelTrayProjectId == m_project.id && onTarget) {
        state.newPanelTrayProjectId.reset();
    } else {
        state.newPanelTrayPage = target;
        // Each opening or switch of sides starts from asking again, so an earlier choice of
        // placement does not carry over.
        state.newPanelTrayPlacement = WorktreeOffer::Placement::ask;
        state.newPanelTrayProjectId = m_project.id;
    }
    m_sidebar->refreshNow();
}

void NewPanelSection::paintEvent(QPaintEvent*)
{
    paintBox(this, 0.03, 0.07, 8);
}

// ------------------------------------------------------------------ handoff toast

HandoffToastView::HandoffToastView(SidebarHandoff::Toast toast, const SidebarHandoff& handoff, QWidget* parent)
    : QWidget(parent)
    , m_toast(std::move(toast))
    , m_handoff(handoff)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shown = new HandoffToast(m_toast.title, m_toast.kept, this);
    // The toast draws; this view takes the pointer.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(shown);
    // The name is taken from the inner toast, so this view announces the same text that is drawn.
    setAccessibleName(shown->accessibleName());
}

void HandoffToastView::enterEvent(QEnterEvent*)
{
    // Only a kept toast reacts to the pointer, and the handoff's functions may be unset. Hovering
    // reports the panel id, so the handoff knows which sealed panel to keep in view.
    if (m_toast.kept && m_handoff.keepSealedVisible)
        m_handoff.keepSealedVisible(m_toast.panelId);
}

void HandoffToastView::mouseReleaseEvent(QMouseEvent* event)
{
    // Sealing finishes when the left button is released on a kept toast; other buttons do nothing.
    if (event->button() == Qt::LeftButton && m_toast.kept && m_handoff.finishSealing)
        m_handoff.finishSealing(m_toast.panelId);
}

} // namespace orlo
