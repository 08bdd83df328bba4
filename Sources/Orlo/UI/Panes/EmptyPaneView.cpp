/*
 * Builds the pane's fixed frame once (header, failure label, new-panel tray) and refills the list
 * of pages and panels above the tray whenever the project, the grid, the view state or the session
 * titles change. Picking a row calls fill directly. Starting a panel from the tray goes through a
 * service to opened, which shows the failure or passes the new panel to fill. Either way the
 * choice lands in PanelViewState under this pane's id; the view does not replace its own content.
 */
#include "Orlo/UI/Panes/EmptyPaneView.h"

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "Orlo/UI/Panes/PaneLook.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/Caches/OllamaModelsCache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

// The order matters: the failure label and the tray must exist before refreshTray and the tray's
// callbacks use them, and m_sections before the first rebuild. The later signal connections may
// call either method again.
EmptyPaneView::EmptyPaneView(Project project, PanelViewState* viewState, PaneServices services, PaneGrid grid,
                             QString paneId, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_viewState(viewState)
    , m_services(std::move(services))
    , m_grid(std::move(grid))
    , m_paneId(std::move(paneId))
    , m_onClose(std::move(onClose))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    auto* title = new QLabel(tr("New pane"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closePane"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Close this pane"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close);
    layout->addLayout(header);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(4);
    // This stretch and the one after the tray centre the column vertically while it is shorter
    // than the viewport; a longer column scrolls.
    column->addStretch(1);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(10);
    column->addLayout(m_sections);
    column->setAlignment(m_sections, Qt::AlignHCenter);
    m_failure = new QLabel(content);
    m_failure->setObjectName(QStringLiteral("launchFailure"));
    m_failure->setWordWrap(true);
    // Wrapped text needs a set width to break at; 220 is also the width of the sections and the
    // tray, so all three line up.
    m_failure->setFixedWidth(220);
    m_failure->setStyleSheet(QStringLiteral("color: #d9534f;"));
    m_failure->hide();
    column->addWidget(m_failure, 0, Qt::AlignHCenter);
    NewPanelTray::Actions actions;
    // Runs a panel start and hands its result to opened. The project id is read at the click, not
    // at construction, so a later setProject is respected. No result means the service was not
    // supplied, and the click then changes nothing. The actions copy this helper because they
    // outlive the constructor.
    const auto open = [this](std::function<std::optional<PanelOpenResult>(const QString&)> make) {
        if (const std::optional<PanelOpenResult> result = make(m_project.id))
            opened(*result);
    };
    actions.onShell = [this, open] {
        open([this](const QString& pid) -> std::optional<PanelOpenResult> {
            // Calling an empty std::function throws, hence the test before the call here and in
            // the actions below.
            return m_services.openShellPanel ? std::optional(m_services.openShellPanel(pid)) : std::nullopt;
        });
    };
    actions.onAgent = [this, open](AgentID agent) {
        open([this, agent](const QString& pid) -> std::optional<PanelOpenResult> {
            return m_services.openAgentPanel ? std::optional(m_services.openAgentPanel(pid, agent)) : std::nullopt;
        });
    };
    actions.onBrowser = [this, open](const std::optional<QUrl>& url) {
        open([this, url](const QString& pid) -> std::optional<PanelOpenResult> {
            return m_services.openBrowserPanel ? std::optional(m_services.openBrowserPanel(pid, url)) : std::nullopt;
        });
    };
    // The service gets just the model's name and location; launchAnyway is passed on as the tray
    // gave it.
    actions.onLocalModel = [this, open](const OllamaModel& model, bool launchAnyway) {
        open([this, model, launchAnyway](const QString& pid) -> std::optional<PanelOpenResult> {
            return m_services.openLocalModelPanel
                       ? std::optional(m_services.openLocalModelPanel(pid, model.name, model.location, launchAnyway))
                       : std::nullopt;
        });
    };
    // This action and the sign-in below bypass the open helper, so they neither fill the pane nor
    // touch the failure label.
    actions.onReviewerAgent = [this](AgentID agent) {
        if (m_services.chooseReviewer)
            m_services.chooseReviewer(agent);
    };
    actions.onOllamaSignIn = [this](const QUrl& url) {
        if (m_services.ollamaSignIn)
            m_services.ollamaSignIn(url);
    };
    // Without a recheck service, done is called at once, so the tray still hears that the recheck
    // ended. With one, calling done is left to the service.
    actions.onRecheckAgents = [this](std::function<void()> done) {
        if (m_services.recheckAgents)
            m_services.recheckAgents(std::move(done));
        else if (done)
            done();
    };
    // An empty pane offers no custom agents: onCustomAgent and onCreateAgent stay empty.
    m_tray = new NewPanelTray(std::move(actions), content);
    m_tray->setFixedWidth(220);
    refreshTray();
    if (m_services.ollamaModels) {
        connect(m_services.ollamaModels, &OllamaModelsCache::changed, this, &EmptyPaneView::refreshTray);
        // The server is asked when its page is shown.
        connect(m_tray, &NewPanelTray::pageChanged, this, [this](const NewPanelTrayPage& page) {
            if (page.kind == NewPanelTrayPage::Kind::localModel)
                m_services.ollamaModels->refresh(m_services.ollamaHost);
        });
    }
    column->addWidget(m_tray, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The pane's own background shows through (setWidget turns filling on).
    content->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // Filling or closing a page elsewhere alters what openPages returns, so the rows are built
    // anew on each change of the view state.
    if (m_viewState)
        connect(m_viewState, &PanelViewState::changed, this, &EmptyPaneView::rebuild);
    if (m_services.titles)
        connect(m_services.titles, &SessionTitleCache::titlesChanged, this, &EmptyPaneView::rebuild);
    rebuild();
}

void EmptyPaneView::setProject(const Project& project)
{
    // An equal project would give the same rows, so the buttons are left in place; setGrid does
    // the same.
    if (project == m_project)
        return;
    m_project = project;
    rebuild();
}

void EmptyPaneView::setGrid(const PaneGrid& grid)
{
    if (grid == m_grid)
        return;
    m_grid = grid;
    rebuild();
}

// The order is fixed: transcript, config, changes, review, agent review, each present when the
// view state holds it for this project. A review of branch main is labelled "Review — main".
// Without a view state the list is empty.
QList<std::pair<QString, PaneContent>> EmptyPaneView::openPages() const
{
    QList<std::pair<QString, PaneContent>> pages;
    if (!m_viewState)
        return pages;
    const QString pid = m_project.id;
    const QString dash = QStringLiteral(" — ");
    if (const auto row = m_viewState->transcript(pid))
        pages.append({QStringLiteral("Transcript") + dash + row->title, PaneContent::transcript(*row)});
    if (m_viewState->openConfigs.contains(pid))
        pages.append({QStringLiteral("Project config"), PaneContent::config()});
    if (m_viewState->openChangesPages.contains(pid))
        pages.append({QStringLiteral("Project changes"), PaneContent::changes()});
    if (const auto target = m_viewState->review(pid))
        pages.append({QStringLiteral("Review") + dash + target->branch, PaneContent::review(*target)});
    if (const auto target = m_viewState->agentReview(pid))
        pages.append({QStringLiteral("Agent review") + dash + target->branch, PaneContent::agentReview(*target)});
    return pages;
}

// With panels a, b and c in the project and b in the grid, the result is a, c. Panels of this
// pane's own grid are compared, so setGrid must be called when the grid changes.
QList<Panel> EmptyPaneView::bringable() const
{
    const QSet<QString> shown = m_grid.panelIds();
    QList<Panel> panels;
    for (const Panel& panel : m_project.panels)
        if (!shown.contains(panel.id))
            panels.append(panel);
    return panels;
}

// A page is first closed in its place beside the panels, since openPages would otherwise go on
// offering it, and is then put in this pane. Panel content matches none of the branches and goes
// straight to fillPane. Without a view state nothing happens.
void EmptyPaneView::fill(const PaneContent& content)
{
    if (!m_viewState)
        return;
    const QString pid = m_project.id;
    if (std::holds_alternative<PaneContent::Transcript>(content.value))
        m_viewState->closeTranscript(pid);
    else if (std::holds_alternative<PaneContent::Review>(content.value))
        m_viewState->closeReview(pid);
    else if (std::holds_alternative<PaneContent::AgentReview>(content.value))
        m_viewState->closeAgentReview(pid);
    else if (std::holds_alternative<PaneContent::Config>(content.value))
        m_viewState->closeConfig(pid);
    else if (std::holds_alternative<PaneContent::Changes>(content.value))
        m_viewState->closeChanges(pid);
    m_viewState->fillPane(m_paneId, content, pid);
}

void EmptyPaneView::refreshTray()
{
    // The inputs are built from scratch each time. Without an availability service the rows come
    // from an empty table, and without a model cache the models and account keep their defaults.
    NewPanelTrayInputs inputs;
    inputs.agents = AgentTrayRow::rows(m_services.agentAvailability ? m_services.agentAvailability() : QHash<AgentID, bool>{});
    inputs.showsPageSwitch = true;
    if (m_services.ollamaModels) {
        inputs.models = m_services.ollamaModels->list();
        inputs.account = m_services.ollamaModels->account();
    }
    m_tray->setInputs(std::move(inputs));
}

void EmptyPaneView::opened(const PanelOpenResult& result)
{
    // The result holds either a failure text or an optional panel. An empty text hides the label
    // instead of showing a blank line.
    if (const auto* failure = std::get_if<QString>(&result)) {
        // Say why instead of leaving the pane silently empty.
        m_failure->setText(*failure);
        m_failure->setVisible(!failure->isEmpty());
        return;
    }
    // A start that did not fail clears the message of an earlier one. The optional may still be
    // empty, in which case the pane stays as it is.
    m_failure->hide();
    if (const auto& panel = std::get<std::optional<Panel>>(result))
        fill(PaneContent::panel(panel->id));
}

// Hiding the label leaves its old text in place, so visibility decides here, not the text.
QString EmptyPaneView::failureText() const { return m_failure->isVisible() ? m_failure->text() : QString(); }

// Discards all sections and builds them again from openPages and bringable. The tray and the
// failure label lie outside m_sections and keep their state.
void EmptyPaneView::rebuild()
{
    // takeAt hands over the item but does not delete its widget, so both are deleted here. A
    // section's box takes its heading and buttons with it. The loop ends when takeAt finds nothing
    // at index 0.
    while (QLayoutItem* item = m_sections->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Returns the column that the section's rows are added to. The box starts without a parent and
    // gets one when added to m_sections.
    const auto section = [&](const QString& title) {
        auto* box = new QWidget;
        box->setFixedWidth(220);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* label = new QLabel(title, box);
        label->setEnabled(false);
        column->addWidget(label);
        m_sections->addWidget(box);
        return column;
    };
    const auto row = [&](QVBoxLayout* column, const QString& symbol, const QString& title, bool dormant,
                         std::function<void()> action) {
        // A dormant browser panel titled Docs reads "◍  Docs  ☾". The same flag is kept as a
        // property, readable without parsing the text.
        auto* button = new QPushButton(symbol + QStringLiteral("  ") + title + (dormant ? QStringLiteral("  ☾") : QString()));
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 8px;"));
        button->setProperty("dormant", dormant);
        connect(button, &QPushButton::clicked, this, std::move(action));
        column->addWidget(button);
    };
    const auto pages = openPages();
    // An empty group is left out together with its heading.
    if (!pages.isEmpty()) {
        QVBoxLayout* column = section(tr("Pages"));
        // The content is copied into the action because pages ends with this method while the
        // button lives on.
        for (const auto& [label, content] : pages)
            row(column, QStringLiteral("▤"), label, false, [this, content = content] { fill(content); });
    }
    const auto panels = bringable();
    if (!panels.isEmpty()) {
        QVBoxLayout* column = section(tr("Bring here"));
        for (const Panel& panel : panels) {
            // Kinds other than shell and browser share the last symbol.
            const QString symbol = panel.kind == PanelKind::shell ? QStringLiteral(">_")
                : panel.kind == PanelKind::browser                ? QStringLiteral("◍")
                                                                  : QStringLiteral("✦");
            // Without an isRunning service no panel is marked dormant.
            const bool dormant = m_services.isRunning && !m_services.isRunning(panel.id);
            row(column, symbol, PanelRowTitle::display(panel, m_services.titles), dormant,
                [this, id = panel.id] { fill(PaneContent::panel(id)); });
        }
    }
}

void EmptyPaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The scroll area and its content do not fill their own backgrounds, so this colour shows
    // behind the rows and the tray.
    painter.fillRect(rect(), PaneLook::palette(this).background);
}

} // namespace orlo
