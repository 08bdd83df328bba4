/*
 * Shows a project's config files, notes and session history as one page with a header and three
 * tabs. The selected file is kept in the shared view state, not here: activate writes it there,
 * and the change signal leads to selectionChanged, which redraws the outline and the preview.
 * reload reads the file tree on a worker and applyTree installs it, then previews the selection
 * from it. Preview and history are read in the background too, and their results are put on screen
 * by the functions passed along with the work. A project with another id or folder goes through
 * setProject, which drops what belonged to the old one before it reads again.
 */
#include "Orlo/UI/ProjectPages/ProjectConfigPanel.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/DocumentFileLink.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/ProjectPages/ConfigOutlineModel.h"
#include "Orlo/UI/ProjectPages/PaneResizeHandle.h"
#include "Orlo/UI/ProjectPages/ProjectPageChrome.h"
#include "Orlo/UI/ProjectPages/ProjectHistoryView.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "Orlo/UI/Sidebar/RenameSheet.h"
#include "OrloCore/Config/ProjectConfigOutline.h"
#include "OrloCore/Config/ProjectConfigTree.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"
#include "OrloShell/Workspace/WorkstreamCreation.h"
#include "OrloShell/Workspace/WorkstreamMoves.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace orlo {

namespace {

using ProjectPageChrome::divider;
using ProjectPageChrome::label;

// stat follows symbolic links, so a link whose target is gone counts as missing. A folder counts
// as existing, and a path that can't be examined, for instance for lack of permission, counts as
// missing.
bool exists(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// html is filled only when kind is page; the other outcomes are shown as a message.
struct PreviewOutcome {
    ProjectConfigPanel::Preview kind = ProjectConfigPanel::Preview::notText;
    QString html;
};

// Read on a worker: only a regular file within the preview limit, as UTF-8.
PreviewOutcome readPreview(const ConfigNode& node, bool isMissingBrief)
{
    // Checked first, so that a brief nobody has written gets its own message. A brief that exists
    // but is empty goes on to the normal preview, as does one whose file appeared after the tree
    // was read.
    if (isMissingBrief && node.byteCount == 0 && !exists(node.path))
        return {ProjectConfigPanel::Preview::noBrief, {}};
    if (!node.isPreviewable)
        return {ProjectConfigPanel::Preview::tooLarge, {}};
    const std::optional<QByteArray> bytes = ProjectConfigTree::preview(node.path);
    if (!bytes)
        return {ProjectConfigPanel::Preview::notText, {}};
    // decode does its work when its result is converted to QString, so hasError can be asked only
    // after that. Bytes that are invalid as UTF-8 end as notText instead of a page full of
    // replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {ProjectConfigPanel::Preview::notText, {}};
    return {ProjectConfigPanel::Preview::page,
            ProjectConfigOutline::isMarkdown(node.name) ? DocumentHTML::page(text) : DocumentHTML::sourcePage(text)};
}

} // namespace

ProjectConfigPanel::ProjectConfigPanel(ProjectConfigPanelContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_treeWork(std::make_unique<LatestOnlyWork>(this))
    , m_previewWork(std::make_unique<LatestOnlyWork>(this))
    , m_historyWork(std::make_unique<LatestOnlyWork>(this))
{
    setObjectName(QStringLiteral("projectConfigPage"));
    // Filled in before the first reload, because briefPath builds the brief's location from this
    // root.
    if (m_context.briefRoot.isEmpty())
        m_context.briefRoot = WorkstreamBrief::defaultRoot();
    // The page and every colour on it follow the theme: a live switch looks
    // as a page made afresh.
    ProjectPageChrome::followLook(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);

    // Tab bar
    auto* tabBar = new QHBoxLayout;
    tabBar->setContentsMargins(12, 0, 12, 6);
    tabBar->setSpacing(4);
    auto* group = new QButtonGroup(this);
    // setTab uses int(tab) as the index of both the button and the stacked page. The order here,
    // the order of the addWidget calls on m_tabs and the values of Tab must therefore agree.
    const QList<std::pair<Tab, QString>> tabs = {
        {Tab::files, QStringLiteral("Files")}, {Tab::notes, QStringLiteral("Notes")}, {Tab::history, QStringLiteral("History")}};
    for (const auto& [tab, title] : tabs) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tab") + title);
        button->setText(title);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        group->addButton(button);
        // A lambda can't capture a structured binding before C++20, so the tab is copied into a
        // plain variable first.
        const Tab chosen = tab;
        connect(button, &QToolButton::clicked, this, [this, chosen] { setTab(chosen); });
        tabBar->addWidget(button);
        m_tabButtons.append(button);
    }
    tabBar->addStretch(1);
    column->addLayout(tabBar);
    column->addWidget(divider(this));

    m_tabs = new QStackedWidget(this);
    column->addWidget(m_tabs, 1);

    // Files
    m_outlineModel = new ConfigOutlineModel(this);
    m_outline = new QListView(this);
    m_outline->setObjectName(QStringLiteral("configOutline"));
    m_outline->setModel(m_outlineModel);
    m_outline->setItemDelegate(new ConfigOutlineDelegate(m_outline));
    // The view's own selection is off: the delegate paints the selected row from Row::selected,
    // which follows the shared view state, and eventFilter handles the clicks.
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setFrameShape(QFrame::NoFrame);
    // Rows differ in height, 22 for a node and 32 for a later section title, so the view must ask
    // the delegate for each size.
    m_outline->setUniformItemSizes(false);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->setFocusPolicy(Qt::NoFocus);
    m_outline->viewport()->setAutoFillBackground(false);
    m_outline->viewport()->installEventFilter(this);

    m_content = new QStackedWidget(this);
    auto* placeholder = ProjectPageChrome::placeholder(
        QStringLiteral("Pick a file"), QStringLiteral("Instructions, .claude and docs for this project."), m_content);
    // The placeholder is page 0 of m_content and the file page below is page 1; showPreview
    // switches between them by these numbers.
    m_content->addWidget(placeholder);

    auto* filePage = new QWidget(m_content);
    auto* fileColumn = new QVBoxLayout(filePage);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    fileColumn->setSpacing(0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 6, 12, 6);
    toolbar->setSpacing(8);
    m_fileName = label(QString(), 12, ChromeColours::primary, filePage, QFont::DemiBold);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    toolbar->addWidget(m_fileName);
    toolbar->addStretch(1);
    QPushButton* reveal = ProjectPageChrome::revealButton(filePage);
    reveal->setObjectName(QStringLiteral("revealFile"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        // The selection is read at the click, so the button acts on the file chosen at that moment
        // and not on the one from when the page was built.
        if (const auto path = selection(); path && m_context.onReveal)
            m_context.onReveal(*path);
    });
    toolbar->addWidget(reveal);
    QToolButton* open = ProjectPageChrome::openButton(
        [this](QMenu* menu) {
            if (const auto path = selection(); path && m_context.fillEditorMenu)
                m_context.fillEditorMenu(menu, *path, false);
        },
        filePage);
    open->setObjectName(QStringLiteral("openFile"));
    open->setVisible(bool(m_context.fillEditorMenu));
    toolbar->addWidget(open);
    fileColumn->addLayout(toolbar);
    fileColumn->addWidget(divider(filePage));
    m_previewStack = new QStackedWidget(filePage);
    auto* message = new QWidget(m_previewStack);
    auto* messageColumn = new QVBoxLayout(message);
    messageColumn->addStretch(1);
    m_messageTitle = label(QString(), 13, ChromeColours::secondary, message, QFont::DemiBold);
    m_messageTitle->setObjectName(QStringLiteral("previewTitle"));
    m_messageTitle->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(m_messageTitle);
    messageColumn->addSpacing(6);
    m_messageDetail = label(QString(), 11, ChromeColours::tertiary, message);
    m_messageDetail->setObjectName(QStringLiteral("previewDetail"));
    m_messageDetail->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(m_messageDetail);
    m_writeBrief = new QPushButton(QStringLiteral("Write the brief"), message);
    m_writeBrief->setObjectName(QStringLiteral("writeBrief"));
    connect(m_writeBrief, &QPushButton::clicked, this, &ProjectConfigPanel::writeBrief);
    messageColumn->addWidget(m_writeBrief, 0, Qt::AlignCenter);
    messageColumn->addStretch(1);
    // The message is page 0 of m_previewStack and the web view page 1. The result handler in
    // showPreview relies on this order.
    m_previewStack->addWidget(message);
    // The preview's links to files open nothing: they are shown in the file
    // manager.
    DocumentView::Callbacks previewLinks;
    // m_previewPath is read when a link is clicked, so the link is handled against the file
    // rendered last.
    previewLinks.onFileLink = [this](const QUrl& link) { return DocumentFileLink::handle(link, m_previewPath, {}); };
    m_web = DocumentView::create(previewLinks, true, m_previewStack);
    m_web->setObjectName(QStringLiteral("filePreview"));
    m_previewStack->addWidget(m_web);
    fileColumn->addWidget(m_previewStack, 1);
    m_content->addWidget(filePage);
    m_split = new PaneResizeHandle(m_outline, m_content, initialOutlineWidth, 160, 560, m_tabs);
    m_tabs->addWidget(m_split);

    // Notes: the pane is made when the tab first shows.
    m_notesHolder = new QWidget(m_tabs);
    auto* notesColumn = new QVBoxLayout(m_notesHolder);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    m_tabs->addWidget(m_notesHolder);

    // History
    ProjectHistoryView::Actions actions;
    actions.open = m_context.onOpenSession;
    QPointer<ProjectConfigPanel> self(this);
    // The space is looked up at each call by the project's id, so the targets follow a project
    // that has moved to another space. A project found in no space has no targets.
    actions.moveTargets = [self]() -> QList<Project> {
        if (!self || !self->m_context.workspace)
            return {};
        for (const Space& space : self->m_context.workspace->workspace().spaces)
            for (const Project& project : space.projects)
                if (project.id == self->m_context.project.id)
                    return WorkstreamMoves::targets(self->m_context.project, space);
        return {};
    };
    // The source is the project shown at the time of the call. The result is false when the panel
    // or the workspace is gone, as well as when the controller reports false.
    actions.move = [self](const QString& sessionId, const Project& target) {
        return self && self->m_context.workspace
            && self->m_context.workspace->moveClosedSession(sessionId, self->m_context.project.id, target.id);
    };
    m_history = new ProjectHistoryView(std::move(actions), m_tabs);
    m_tabs->addWidget(m_history);

    if (m_context.viewState)
        connect(m_context.viewState.data(), &PanelViewState::changed, this, &ProjectConfigPanel::selectionChanged);
    if (m_context.workspace)
        connect(m_context.workspace.data(), &WorkspaceController::workspaceChanged, this,
                &ProjectConfigPanel::workspaceChanged);

    // Set before the first reload, so that a change signal with the same selection does nothing.
    // The first preview comes from applyTree instead, once there is a tree to find the file in.
    m_lastSelection = selection();
    setTab(Tab::files);
    reload();
}

// A unique_ptr needs the full type of what it deletes, so the destructor is defined here, where
// LatestOnlyWork is known, and not in the class.
ProjectConfigPanel::~ProjectConfigPanel() = default;

void ProjectConfigPanel::buildHeader(QLayout* column)
{
    const QPalette look = palette();
    const QColor secondary = ChromeColours::secondary(look);
    const QColor tertiary = ChromeColours::tertiary(look);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    auto* gear = new SymbolLabel(QStringLiteral("gearshape"), 13, secondary, this);
    gear->setTone(ChromeColours::secondary);
    header->addWidget(gear);
    m_name = label(m_context.project.name, 13, ChromeColours::primary, this, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("projectName"));
    header->addWidget(m_name);
    m_parentLabel = label(QString(), 11, ChromeColours::secondary, this);
    m_parentLabel->setObjectName(QStringLiteral("parentLabel"));
    header->addWidget(m_parentLabel);
    QPointer<ProjectConfigPanel> self(this);
    // Wraps a member function for a button's callback. The QPointer turns the call into nothing
    // once the panel is gone.
    const auto action = [self](void (ProjectConfigPanel::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    auto* pencil = new HeaderIconButton(QStringLiteral("pencil"), 10, false, tertiary, QStringLiteral("Rename project"),
                                        action(&ProjectConfigPanel::rename), this);
    pencil->setObjectName(QStringLiteral("renameProject"));
    header->addWidget(pencil);
    header->addWidget(label(QStringLiteral("Config"), 11, ChromeColours::tertiary, this));
    header->addStretch(1);
    m_path = label(QString(), 10, ChromeColours::tertiary, this);
    m_path->setObjectName(QStringLiteral("projectPath"));
    m_path->setMinimumWidth(40);
    // Ignored leaves the text's own width out of the layout, so a long path can't push the header
    // wider. The label takes its share of the spare room instead, with at least 40.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_path, 1);
    auto* skills = new HeaderIconButton(QStringLiteral("wand.and.stars"), 13, false, secondary, QString(), [self] {
        if (self && self->m_context.onOpenSkills)
            self->m_context.onOpenSkills(self->m_context.project.path);
    }, this);
    skills->setObjectName(QStringLiteral("openSkills"));
    m_skills = skills;
    header->addWidget(skills);
    auto* refresh = new HeaderIconButton(QStringLiteral("arrow.clockwise"), 13, false, secondary,
                                         QStringLiteral("Re-read from disk"), action(&ProjectConfigPanel::reload), this);
    refresh->setObjectName(QStringLiteral("rereadConfig"));
    header->addWidget(refresh);
    auto* editors = new HeaderIconMenu(QStringLiteral("arrow.up.forward.app"), 13, secondary,
                                       QStringLiteral("Open project in editor"), [self](QMenu& menu) {
                                           if (self && self->m_context.fillEditorMenu)
                                               self->m_context.fillEditorMenu(&menu, self->m_context.project.path, true);
                                       },
                                       this);
    editors->setObjectName(QStringLiteral("openProjectIn"));
    editors->setVisible(bool(m_context.fillEditorMenu));
    header->addWidget(editors);
    auto* folder = new HeaderIconButton(QStringLiteral("folder"), 13, false, secondary,
                                        QStringLiteral("Reveal project in File Manager"), [self] {
                                            if (self && self->m_context.onReveal)
                                                self->m_context.onReveal(self->m_context.project.path);
                                        },
                                        this);
    folder->setObjectName(QStringLiteral("revealProject"));
    header->addWidget(folder);
    const auto onClose = m_context.onClose;
    auto* close = new HeaderIconButton(QStringLiteral("xmark"), 12, false, secondary, QStringLiteral("Close config"),
                                       [onClose] {
                                           if (onClose)
                                               onClose();
                                       },
                                       this);
    close->setObjectName(QStringLiteral("closePage"));
    header->addWidget(close);
    // The glyphs' colours are worked out at each paint: they follow the theme.
    for (HoverGlyphControl* glyph : QList<HoverGlyphControl*>{skills, refresh, editors, folder, close})
        glyph->setRestTone(ChromeColours::secondary);
    pencil->setRestTone(ChromeColours::tertiary);
    // The parameter is a plain QLayout, but the cast is unchecked: the caller must pass a
    // QVBoxLayout, as the constructor does.
    static_cast<QVBoxLayout*>(column)->addLayout(header);
    // The parent and path labels were made empty and the skills button without a tooltip. This
    // fills them, so it has to come after all four widgets it writes to exist.
    workspaceChanged();
}

QString ProjectConfigPanel::headerPath() const
{
    return ProjectConfigOutline::homeAbbreviated(m_context.project.path, m_context.home);
}

QString ProjectConfigPanel::skillsTooltip() const { return m_skills->toolTip(); }

void ProjectConfigPanel::workspaceChanged()
{
    // The page follows its project's name and folder; another folder is
    // another identity.
    if (m_context.workspace) {
        // The project is found by its id, since its name and path may both have changed. If the
        // workspace no longer holds it, the page keeps the last known values.
        for (const Space& space : m_context.workspace->workspace().spaces)
            for (const Project& project : space.projects)
                if (project.id == m_context.project.id && project != m_context.project) {
                    if (project.path != m_context.project.path) {
                        // setProject stores the new folder before it calls back here, so that
                        // second pass finds no difference and fills the labels. The return keeps
                        // this pass from doing the same again.
                        setProject(project);
                        return;
                    }
                    // With the folder unchanged, the selection, the tree and the open tab stay as
                    // they are, and just the header below is refreshed.
                    m_context.project = project;
                }
    }
    PlainText::setLine(m_name, m_context.project.name);
    const std::optional<QString> parent =
        m_context.workspace ? WorkstreamCreation::parentLabel(m_context.project, m_context.workspace->workspace())
                            : std::nullopt;
    PlainText::setLine(m_parentLabel, parent.value_or(QString()));
    // A project for which no parent label is found hides the label, so it takes no room in the
    // header.
    m_parentLabel->setVisible(parent.has_value());
    PlainText::setLine(m_path, headerPath());
    PlainText::setToolTip(m_path, m_context.project.path);
    // The tooltip names only the last part of the path: /home/me/app gives app.
    PlainText::setToolTip(m_skills, QStringLiteral("Skills in %1…").arg(QFileInfo(m_context.project.path).fileName()));
}

void ProjectConfigPanel::setProject(const Project& project)
{
    // Compared before the next line overwrites the old project. A new name alone is no new
    // identity and refreshes the header only.
    const bool sameIdentity = project.id == m_context.project.id && project.path == m_context.project.path;
    m_context.project = project;
    if (sameIdentity) {
        workspaceChanged();
        return;
    }
    // loadHistory remembers this number with each read, so rows of the former project that arrive
    // after this are dropped.
    ++m_identity;
    if (m_context.viewState)
        m_context.viewState->setConfigSelection(std::nullopt, project.id);
    // Rows without a value mean never read, as opposed to an empty list. Together with the switch
    // to Files below, this keeps reload from reading the history until its tab is shown.
    m_history->setRows(std::nullopt);
    m_config.reset();
    workspaceChanged();
    if (m_notes && m_context.requestNote)
        m_context.requestNote(m_notes, std::nullopt);
    // Must come before reload, which reads the history at once when m_tab is still the History
    // tab.
    setTab(Tab::files);
    reload();
}

// The selection is kept per project id. Without a view state there is none, and a click on a file
// then has no effect.
std::optional<QString> ProjectConfigPanel::selection() const
{
    return m_context.viewState ? m_context.viewState->configSelection(m_context.project.id) : std::nullopt;
}

// Only a project with a parent has a brief; for others the path is empty.
QString ProjectConfigPanel::briefPath() const
{
    return m_context.project.parentProjectId ? WorkstreamBrief::path(m_context.project.id, m_context.briefRoot) : QString();
}

void ProjectConfigPanel::reload()
{
    // The worker gets copies of the path, the brief and the selection, so it doesn't touch the
    // panel while the user goes on working.
    const QString path = m_context.project.path;
    const std::optional<QString> brief = m_context.project.parentProjectId ? std::optional(briefPath()) : std::nullopt;
    const std::optional<QString> selected = selection();
    m_treeWork->submit(
        [path, brief, selected] {
            ProjectConfig config = ProjectConfigTree::read(path, brief);
            // Decides whether the selection survives the reload. No selection counts as kept, and
            // so does the brief even when its file is missing, because the preview then offers to
            // write it. Another path must still exist on disk.
            const bool kept = !selected || (brief && *selected == *brief) || exists(*selected);
            return std::make_pair(std::move(config), kept);
        },
        [this](std::pair<ProjectConfig, bool> result) { applyTree(std::move(result.first), result.second); });
    // Sessions ended since the History rows were read show too; rows never
    // read are read when their tab first shows.
    if (m_history->rows() || m_tab == Tab::history)
        loadHistory();
}

void ProjectConfigPanel::applyTree(ProjectConfig config, bool selectionExists)
{
    // The top-level folders are added at each read, so they are open after a reload even if one
    // was collapsed before. Deeper folders keep the state they had.
    for (const QString& folder : ProjectConfigOutline::topLevelFolders(config))
        m_expanded.insert(folder);
    // The new tree goes in before the selection is cleared, because the view state's change signal
    // leads to selectionChanged, which draws the outline and the preview from m_config.
    m_config = std::move(config);
    if (!selectionExists && m_context.viewState)
        m_context.viewState->setConfigSelection(std::nullopt, m_context.project.id);
    refreshOutline();
    focusSelectedNoteIfNeeded();
    showPreview();
    emit reloaded();
}

void ProjectConfigPanel::refreshOutline()
{
    // Until the first tree is read, or after setProject dropped the old one, an empty config
    // stands in and the list has no rows.
    m_outlineModel->set(m_config.value_or(ProjectConfig{}), m_expanded, selection());
}

void ProjectConfigPanel::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs->setCurrentIndex(int(tab));
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        QToolButton* button = m_tabButtons.at(i);
        const bool active = i == int(tab);
        button->setChecked(active);
        button->setFont(ReviewChrome::font(font(), 11, active ? QFont::DemiBold : QFont::Normal));
    }
    // The pane is made once and kept. It starts with the current selection; later ones reach it
    // through requestNote. If makeNotes returns null, the next visit to the tab tries again.
    if (tab == Tab::notes && !m_notes && m_context.makeNotes) {
        m_notes = m_context.makeNotes(m_context.project, selection(), m_notesHolder);
        if (m_notes)
            m_notesHolder->layout()->addWidget(m_notes);
    }
    // Rows already read are shown as they are; reload is what brings them up to date.
    if (tab == Tab::history && !m_history->rows())
        loadHistory();
}

void ProjectConfigPanel::focusSelectedNoteIfNeeded()
{
    // Works one way only: a selected note opens the Notes tab, while another file leaves the user
    // on the tab they are on.
    if (const auto selected = selection();
        selected && ProjectConfigOutline::isNoteSelection(*selected, m_context.project.path))
        setTab(Tab::notes);
}

void ProjectConfigPanel::selectionChanged()
{
    const std::optional<QString> current = selection();
    // The signal carries no detail, so the selection is compared with the last one seen. Without
    // this check, a signal that left this project's selection alone would read the preview again.
    if (current == m_lastSelection)
        return;
    // Recorded before the calls below, so that a signal one of them raises for the same selection
    // stops at the check above.
    m_lastSelection = current;
    if (m_notes && m_context.requestNote)
        m_context.requestNote(m_notes, current);
    focusSelectedNoteIfNeeded();
    refreshOutline();
    showPreview();
}

void ProjectConfigPanel::activate(const ConfigNode& node)
{
    if (node.isDirectory) {
        // remove tells whether the path was in the set: an open folder closes here, and a closed
        // one is inserted and opens. Folders never become the selection.
        if (!m_expanded.remove(node.path))
            m_expanded.insert(node.path);
        // node can be a reference into the model's rows, which this call replaces, so it must not
        // be read afterwards.
        refreshOutline();
        return;
    }
    // Nothing is drawn here. The outline and the preview follow from the view state's change
    // signal, the same way as for a selection made elsewhere.
    if (m_context.viewState)
        m_context.viewState->setConfigSelection(node.path, m_context.project.id);
}

void ProjectConfigPanel::showPreview()
{
    const std::optional<QString> selected = selection();
    const std::optional<ConfigNode> node =
        selected && m_config ? ProjectConfigOutline::find(*selected, *m_config) : std::nullopt;
    // Reached with no selection, before a tree is there, or when the tree doesn't hold the
    // selected path.
    if (!node) {
        m_preview = Preview::pickAFile;
        m_previewHtml.clear();
        m_content->setCurrentIndex(0);
        // A read still under way is cancelled, so that its result doesn't replace the placeholder.
        m_previewWork->cancel();
        emit previewShown();
        return;
    }
    m_content->setCurrentIndex(1);
    // The name changes at once, while the body below keeps its former content until the read has
    // ended.
    m_fileName->setText(node->name);
    const bool isBrief = m_context.project.parentProjectId && node->path == briefPath();
    const ConfigNode chosen = *node;
    const QUrl base = QUrl::fromLocalFile(QFileInfo(node->path).absolutePath() + QLatin1Char('/'));
    m_previewWork->submit([chosen, isBrief] { return readPreview(chosen, isBrief); },
                          [this, chosen, base](PreviewOutcome outcome) {
                              m_preview = outcome.kind;
                              m_previewHtml = outcome.html;
                              // The button belongs to a missing brief alone, and that message has
                              // no detail line, so the two are shown in turn.
                              m_writeBrief->setVisible(outcome.kind == Preview::noBrief);
                              m_messageDetail->setVisible(outcome.kind != Preview::noBrief);
                              switch (outcome.kind) {
                              case Preview::noBrief:
                                  m_messageTitle->setText(QStringLiteral("No brief yet"));
                                  break;
                              case Preview::tooLarge:
                                  m_messageTitle->setText(QStringLiteral("Too large to preview"));
                                  // Whole division rounds down: 1600000 bytes show as 1562 KB.
                                  m_messageDetail->setText(QStringLiteral("%1 KB — open it in your editor instead.")
                                                               .arg(chosen.byteCount / 1024));
                                  break;
                              case Preview::notText:
                                  m_messageTitle->setText(QStringLiteral("Not a text file"));
                                  m_messageDetail->setText(chosen.name);
                                  break;
                              // readPreview never returns pickAFile, so this leaves page, which
                              // needs no message.
                              default:
                                  break;
                              }
                              if (outcome.kind == Preview::page) {
                                  // Set before render, so links in the new page are handled
                                  // against its own file. Other outcomes leave it alone, as they
                                  // render nothing.
                                  m_previewPath = chosen.path;
                                  m_web->render(DocumentView::Content{outcome.html, base, std::nullopt, std::nullopt});
                                  m_previewStack->setCurrentIndex(1);
                              } else {
                                  m_previewStack->setCurrentIndex(0);
                              }
                              emit previewShown();
                          });
}

QString ProjectConfigPanel::previewTitle() const
{
    // The placeholder's texts live in a widget of their own, so they are repeated here and in
    // previewDetail. Change them together with those in the constructor.
    return m_preview == Preview::pickAFile ? QStringLiteral("Pick a file") : m_messageTitle->text();
}

QString ProjectConfigPanel::previewDetail() const
{
    return m_preview == Preview::pickAFile ? QStringLiteral("Instructions, .claude and docs for this project.")
                                           : m_messageDetail->text();
}

void ProjectConfigPanel::writeBrief()
{
    const std::optional<QString> selected = selection();
    if (!selected)
        return;
    // The button shows only while the missing brief is selected, so the selection is the brief's
    // path. After success the reload finds the file, and applyTree replaces the message with its
    // preview; on failure the page stays as it was.
    if (WorkstreamCreation::ensureBriefFile(*selected))
        reload();
}

void ProjectConfigPanel::rename()
{
    if (!m_context.workspace)
        return;
    // The sheet's callback holds the controller and the id rather than the panel's current
    // project, so the project it was opened for is renamed even if the page has moved to another.
    // The header takes the new name through workspaceChanged.
    QPointer<WorkspaceController> workspace = m_context.workspace;
    const QString id = m_context.project.id;
    auto* sheet = new RenameSheet(QStringLiteral("Rename Project"), {}, m_context.project.name, std::nullopt,
                                  [workspace, id](const QString& name, const std::optional<QString>&) {
                                      if (workspace)
                                          workspace->renameProject(id, name);
                                  },
                                  this);
    sheet->setObjectName(QStringLiteral("renameProjectSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open returns at once, so the sheet deletes itself when it closes.
    sheet->open();
}

void ProjectConfigPanel::loadHistory()
{
    if (!m_context.historyInputs)
        return;
    // The inputs are gathered here, before the work starts, and handed over as a copy.
    const ProjectHistoryInputs inputs = m_context.historyInputs(m_context.project);
    const quint64 identity = m_identity;
    m_historyWork->submit([inputs] { return ProjectHistory::load(inputs); },
                          [this, identity](QList<HistoryRow> rows) {
                              // A read started at identity 3 is dropped once setProject has raised
                              // it to 4: its rows would list another project's sessions.
                              if (identity != m_identity)
                                  return;
                              m_history->setRows(std::move(rows));
                              emit historyLoaded();
                          });
}

bool ProjectConfigPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_outline->viewport()) {
        const auto nodeAt = [this](const QPoint& point) -> const ConfigOutlineModel::Row* {
            // Over empty space indexAt gives row -1, for which row() returns null. Titles are
            // turned into null as well, so a click there does nothing.
            const ConfigOutlineModel::Row* row = m_outlineModel->row(m_outline->indexAt(point).row());
            return row && !row->isSection ? row : nullptr;
        };
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (const auto* row = nodeAt(mouse->position().toPoint()); row && mouse->button() == Qt::LeftButton)
                activate(row->node);
        } else if (event->type() == QEvent::ContextMenu) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            if (const auto* row = nodeAt(menuEvent->pos())) {
                // Copied, because exec runs its own event loop: a reload may end while the menu is
                // open and replace the rows this node came from.
                const ConfigNode node = row->node;
                QMenu menu(this);
                const auto reveal = m_context.onReveal;
                menu.addAction(QStringLiteral("Reveal in File Manager"), this, [reveal, node] {
                    if (reveal)
                        reveal(node.path);
                });
                if (!node.isDirectory && m_context.fillEditorMenu)
                    m_context.fillEditorMenu(&menu, node.path, false);
                menu.exec(menuEvent->globalPos());
            }
            // A context menu request ends here even over a title or empty space. A mouse release
            // isn't consumed and still goes on to the view.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
