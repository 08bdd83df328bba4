#include "Orlo/UI/Home/HomeFieldSection.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/ToneLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

HomeFieldSection::HomeFieldSection(HomeFieldActions actions, DictationCoordinator* dictation, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_dictation(dictation)
    , m_accent(ChromeColours::systemAccent())
{
    setObjectName(QStringLiteral("homeFieldSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(30);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(30);
    outer->addLayout(m_column);
    m_emptyLine = new ToneLabel(QStringLiteral("Handoff notes from your sessions land here."), ChromeColours::tertiary, this);
    m_emptyLine->setObjectName(QStringLiteral("homeEmptyLine"));
    m_emptyLine->setAlignment(Qt::AlignHCenter);
    m_emptyLine->setFont(HomePalette::font(12.5));
    m_emptyLine->setContentsMargins(0, 26, 0, 0);
    outer->addWidget(m_emptyLine);
}

HomeFieldSection::~HomeFieldSection()
{
    if (m_sheet)
        m_sheet->deleteLater();
}

void HomeFieldSection::setBlocks(const QList<ProjectBlock>& blocks, const QSet<QString>& expandedBlockIds,
                                 const QColor& spaceAccent, const QList<AgentID>& agents)
{
    m_blocks = blocks;
    m_expanded = expandedBlockIds;
    m_accent = spaceAccent;
    m_agents = agents;
    apply();
}

void HomeFieldSection::apply()
{
    // One layout pass at the end: a block shown into a page on screen makes
    // the page lay out every block again (Qt activates the layouts of the
    // shown parents), which made building the page grow with the square of
    // the projects. New blocks are shown with the section, at once.
    m_column->setEnabled(false);
    QHash<QString, HomeBlockView*> kept;
    for (int i = m_column->count() - 1; i >= 0; --i)
        delete m_column->takeAt(i);
    QList<HomeBlockView*> shown;
    for (const ProjectBlock& block : std::as_const(m_blocks)) {
        HomeBlockView* view = m_views.take(block.projectId);
        if (!view)
            view = new HomeBlockView(this, this);
        view->setBlock(block);
        kept.insert(block.projectId, view);
        m_column->addWidget(view);
        if (view->isHidden())
            shown.append(view);
    }
    for (HomeBlockView* gone : std::as_const(m_views)) {
        gone->hide();
        gone->deleteLater();
    }
    m_views = kept;
    const bool batch = !shown.isEmpty() && isVisible();
    QPointer<QWidget> focused = batch && isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    if (batch)
        hide();
    for (HomeBlockView* view : std::as_const(shown))
        view->show();
    m_column->setEnabled(true);
    if (batch)
        show();
    if (focused)
        focused->setFocus();
    m_column->activate();
    const bool allQuiet = std::all_of(m_blocks.cbegin(), m_blocks.cend(), [](const ProjectBlock& b) { return b.isQuiet(); });
    m_emptyLine->setVisible(allQuiet);
    syncSheet();
}

HomeBlockView* HomeFieldSection::blockView(const QString& projectId) const
{
    return m_views.value(projectId);
}

QList<HomeBlockView*> HomeFieldSection::blockViews() const
{
    QList<HomeBlockView*> views;
    for (const ProjectBlock& block : m_blocks)
        if (HomeBlockView* view = m_views.value(block.projectId))
            views.append(view);
    return views;
}

void HomeFieldSection::toggleCollapse(const QString& projectId)
{
    if (m_collapsed.contains(projectId))
        m_collapsed.remove(projectId);
    else
        m_collapsed.insert(projectId);
    if (HomeBlockView* view = m_views.value(projectId))
        view->setBlock(view->block());
}

void HomeFieldSection::setAddingTo(const std::optional<QString>& projectId)
{
    if (m_addingTo == projectId)
        return;
    m_addingTo = projectId;
    // One block's add sheet at a time: the others close theirs.
    apply();
}

void HomeFieldSection::setTriaging(const std::optional<QString>& projectId)
{
    if (m_triaging == projectId)
        return;
    m_triaging = projectId;
    syncSheet();
}

void HomeFieldSection::syncSheet()
{
    const ProjectBlock* block = nullptr;
    if (m_triaging)
        for (const ProjectBlock& b : std::as_const(m_blocks))
            if (b.projectId == *m_triaging)
                block = &b;
    if (!block) {
        if (m_sheet) {
            HomeEarlierRunsSheet* sheet = m_sheet;
            m_sheet = nullptr;
            sheet->disconnect(this);
            sheet->hide();
            sheet->deleteLater();
        }
        if (m_triaging && !block)
            m_triaging.reset();
        return;
    }
    if (m_sheet) {
        m_sheet->setRows(block->name, block->earlierRuns);
        return;
    }
    m_sheet = new HomeEarlierRunsSheet(
        block->name, block->earlierRuns,
        [this](const ParkedRow& row) {
            if (m_actions.onRestoreParked)
                m_actions.onRestoreParked(row.itemId());
        },
        [this](const ParkedRow& row) {
            if (m_actions.onDismissParked)
                m_actions.onDismissParked(row);
        },
        window());
    m_sheet->setWindowModality(Qt::WindowModal);
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet) {
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
        m_triaging.reset();
    });
    m_sheet->open();
}

} // namespace orlo
