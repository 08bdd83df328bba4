#include "Orlo/UI/Sidebar/SidebarSections.h"

#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Sidebar/SidebarLaunches.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlo {

namespace {

using SidebarFont::sized;

void paintBox(QWidget* widget, qreal fill, qreal border, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ChromeColours::primary(widget->palette());
    painter.setBrush(ChromeColours::withAlpha(primary, fill));
    painter.setPen(QPen(ChromeColours::withAlpha(primary, border), 1));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

// ------------------------------------------------------------------ inbox

InboxSection::InboxSection(QWidget* parent)
    : QWidget(parent)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(6, 4, 6, 4);
    m_rows->setSpacing(1);
}

QString InboxSection::rowText(const InboxRow& row)
{
    QString what;
    switch (row.kind) {
    case InboxRow::Kind::blocked:
        what = row.isQuestion ? QStringLiteral("asked you something") : QStringLiteral("waiting on you");
        break;
    case InboxRow::Kind::errored:
        what = QStringLiteral("stopped at an error");
        break;
    case InboxRow::Kind::checksFailed:
        what = QStringLiteral("checks failing");
        break;
    case InboxRow::Kind::awaitingReview:
        what = QStringLiteral("ready for review");
        break;
    }
    QString text = row.projectName + QStringLiteral(" — ") + what;
    if (row.branch)
        text += QStringLiteral(" (") + *row.branch + QLatin1Char(')');
    return text;
}

void InboxSection::setRows(const QList<InboxRow>& rows, std::function<void(const InboxRow&)> onSelect)
{
    if (rows == m_shown && m_rows->count() == rows.size())
        return;
    m_shown = rows;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const InboxRow& row : rows) {
        auto* button = new SidebarGlyphButton(row.kind == InboxRow::Kind::errored ? QStringLiteral("exclamationmark.triangle.fill")
                                                                                 : QStringLiteral("bell.badge.fill"),
                                              rowText(row), 10, 11, this);
        if (row.detail)
            button->setToolTip(*row.detail);
        connect(button, &QAbstractButton::clicked, this, [onSelect, row] {
            if (onSelect)
                onSelect(row);
        });
        m_rows->addWidget(button);
    }
    setVisible(!rows.isEmpty());
}

QList<QAbstractButton*> InboxSection::rowButtons() const
{
    return findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

// ------------------------------------------------------------------ glyph button

SidebarGlyphButton::SidebarGlyphButton(QString symbol, QString title, qreal glyphSize, qreal titleSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_glyphSize(glyphSize)
    , m_titleSize(titleSize)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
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
    const QColor ink = m_tint ? *m_tint : (m_selected ? primary : ChromeColours::secondary(pal));
    const QFont font = sized(m_titleSize, QFont::DemiBold);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal trailing = m_trailing ? 12 : 0;
    // The chord hint shows only where the title fits beside it.
    qreal hintWidth = m_hint.isEmpty() ? 0 : 4 + QFontMetricsF(sized(9)).horizontalAdvance(m_hint);
    if (m_glyphSize + 5 + textWidth + hintWidth + trailing + 16 > width())
        hintWidth = 0;
    const qreal content = m_glyphSize + 5 + textWidth + hintWidth;
    qreal x = sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? (width() - content) / 2 : 8;
    x = std::max<qreal>(8, x);
    const qreal cy = height() / 2.0;
    SymbolImage::paint(painter, m_symbol, QRectF(x, cy - m_glyphSize / 2, m_glyphSize, m_glyphSize), ink);
    x += m_glyphSize + 5;
    painter.setFont(font);
    painter.setPen(ink);
    const qreal room = std::max<qreal>(0, width() - x - 8 - hintWidth - trailing);
    painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room));
    x += std::min(textWidth, room);
    if (hintWidth > 0) {
        painter.setFont(sized(9));
        painter.setPen(ChromeColours::tertiary(pal));
        painter.drawText(QRectF(x + 4, 0, hintWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_hint);
    }
    if (m_trailing)
        SymbolImage::paint(painter, *m_trailing, QRectF(width() - 8 - 8, cy - 4, 8, 8), ChromeColours::tertiary(pal));
}

QSize SidebarGlyphButton::minimumSizeHint() const
{
    const qreal title = QFontMetricsF(sized(m_titleSize, QFont::DemiBold)).horizontalAdvance(text());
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
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setMinimumHeight(30);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_suggestions.isEmpty()) {
            if (m_onAddProject)
                m_onAddProject();
            return;
        }
        QMenu menu(this);
        fillMenu(menu);
        menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
    });
}

void AddProjectControl::setSuggestions(const QList<ProjectSuggestion>& suggestions, std::function<void()> onAddProject,
                                       std::function<void(const ProjectSuggestion&)> onAddSuggestion)
{
    m_suggestions = suggestions;
    m_onAddProject = std::move(onAddProject);
    m_onAddSuggestion = std::move(onAddSuggestion);
    m_button->setTrailingSymbol(suggestions.isEmpty() ? std::nullopt : std::optional(QStringLiteral("chevron.down")));
}

void AddProjectControl::fillMenu(QMenu& menu) const
{
    menu.addSection(QStringLiteral("Recent folders"));
    for (const ProjectSuggestion& suggestion : m_suggestions) {
        QAction* action = menu.addAction(suggestion.name);
        action->setData(suggestion.path);
        action->setToolTip(suggestion.path);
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
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(label);
    header->addStretch(1);
    m_agent = new SidebarGlyphButton(QStringLiteral("sparkle"), QStringLiteral("Agent"), 9, 11, this);
    m_agent->setHint(ChordText::of(ShortcutID::newAgent));
    m_agent->setToolTip(ChordText::of(ShortcutID::newAgent));
    m_panel = new SidebarGlyphButton(QStringLiteral("terminal"), QStringLiteral("Panel"), 9, 11, this);
    m_panel->setHint(ChordText::of(ShortcutID::newPanel));
    m_panel->setToolTip(ChordText::of(ShortcutID::newPanel));
    header->addWidget(m_agent);
    header->addWidget(m_panel);
    column->addLayout(header);
    m_divider = new QFrame(this);
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    m_divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35)"));
    column->addWidget(m_divider);
    m_tray = new NewPanelTray(this);
    m_tray->setShowsPageSwitch(false);
    m_tray->setContentsMargins(0, 3, 0, 3);
    column->addWidget(m_tray);
    m_divider->hide();
    m_tray->hide();
    connect(m_agent, &QAbstractButton::clicked, this, [this] { toggle(NewPanelTrayOpening::Entry::agents); });
    connect(m_panel, &QAbstractButton::clicked, this, [this] { toggle(NewPanelTrayOpening::Entry::panels); });
    connect(m_tray, &NewPanelTray::requested, this, &NewPanelSection::picked);
    connect(m_tray, &NewPanelTray::pageChanged, this, [this](NewPanelTray::Page page) {
        m_sidebar->state().newPanelTrayPage = page;
    });
}

void NewPanelSection::setProject(const Project& project)
{
    m_project = project;
    const SidebarState& state = m_sidebar->state();
    const bool isOpen = state.newPanelTrayProjectId == project.id;
    const bool onPanels = state.newPanelTrayPage == NewPanelTray::Page::panels;
    m_agent->setSelected(isOpen && !onPanels);
    m_panel->setSelected(isOpen && onPanels);
    if (isOpen) {
        m_tray->setAgents(AgentTrayRow::rows(m_sidebar->values().agentAvailability));
        if (m_tray->page() != state.newPanelTrayPage)
            m_tray->setPage(state.newPanelTrayPage);
    }
    m_divider->setVisible(isOpen);
    m_tray->setVisible(isOpen);
    setEnabled(!WorkspaceController::isMissing(project));
}

void NewPanelSection::toggle(NewPanelTrayOpening::Entry entry)
{
    SidebarState& state = m_sidebar->state();
    const NewPanelTray::Page target =
        entry == NewPanelTrayOpening::Entry::panels ? NewPanelTray::Page::panels : NewPanelTray::Page::agents;
    const bool onTarget = target == NewPanelTray::Page::panels ? state.newPanelTrayPage == NewPanelTray::Page::panels
                                                               : state.newPanelTrayPage != NewPanelTray::Page::panels;
    if (state.newPanelTrayProjectId == m_project.id && onTarget) {
        state.newPanelTrayProjectId.reset();
    } else {
        state.newPanelTrayPage = target;
        state.newPanelTrayPlacement = WorktreeOffer::Placement::ask;
        state.newPanelTrayProjectId = m_project.id;
    }
    m_sidebar->refreshNow();
}

void NewPanelSection::picked(const NewPanelTrayRequest& request)
{
    SidebarState& state = m_sidebar->state();
    const WorktreeOffer::Placement placement = state.newPanelTrayPlacement;
    SidebarLaunches* launches = m_sidebar->launches();
    const Project project = m_project;
    const auto close = [this, &state] {
        state.newPanelTrayProjectId.reset();
        m_sidebar->scheduleRefresh();
    };
    std::visit(
        [&](const auto& pick) {
            using T = std::decay_t<decltype(pick)>;
            if constexpr (std::is_same_v<T, NewPanelTrayRequest::Shell>) {
                close();
                launches->openShell(project);
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::Agent>) {
                close();
                launches->startAgent(pick.agent, project, placement, std::nullopt);
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::CustomAgent>) {
                close();
                std::optional<CustomAgent> custom;
                for (const CustomAgent& agent : m_sidebar->values().customAgents) {
                    if (agent.slug() == pick.slug)
                        custom = agent;
                }
                launches->startAgent(pick.runtime, project, placement, custom);
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::CreateAgent>) {
                close();
                if (m_sidebar->callbacks().onCreateAgent)
                    m_sidebar->callbacks().onCreateAgent();
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::Browser>) {
                close();
                launches->openBrowser(project, pick.url);
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::OllamaSignIn>) {
                // The tray stays open while the sign-in runs.
            } else if constexpr (std::is_same_v<T, NewPanelTrayRequest::LocalModel>) {
                close();
                launches->openLocalModel(project, pick.model, pick.location, pick.launchAnyway);
            }
        },
        request.value);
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
    setMinimumHeight(34);
    setToolTip(text(m_toast));
}

QString HandoffToastView::text(const SidebarHandoff::Toast& toast)
{
    if (!toast.kept)
        return QStringLiteral("Writing the handoff note… ") + toast.title;
    return (*toast.kept ? QStringLiteral("Handoff note kept: ") : QStringLiteral("Closed without a note: ")) + toast.title;
}

void HandoffToastView::paintEvent(QPaintEvent*)
{
    paintBox(this, 0.06, 0.12, 8);
    QPainter painter(this);
    painter.setFont(sized(11));
    painter.setPen(ChromeColours::secondary(palette()));
    const QRectF box = QRectF(rect()).adjusted(10, 0, -10, 0);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font()).elidedText(text(m_toast), Qt::ElideRight, box.width()));
}

void HandoffToastView::enterEvent(QEnterEvent*)
{
    if (m_toast.kept && m_handoff.keepSealedVisible)
        m_handoff.keepSealedVisible(m_toast.panelId);
}

void HandoffToastView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_toast.kept && m_handoff.finishSealing)
        m_handoff.finishSealing(m_toast.panelId);
}

} // namespace orlo
