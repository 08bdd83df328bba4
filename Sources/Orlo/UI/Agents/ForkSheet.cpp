/*
 * Lets the user edit a proposed hand-off, choose its project and placement, and then confirm or
 * decline it through callbacks. Choosing a project starts a background read of its git facts; the
 * answer is stored, a branch name is suggested, and refresh() brings every control in line with
 * the current state. Until facts for the chosen project's path are there, confirming stays
 * disabled. The two outcomes share one flag, m_resolved, so that a confirmed sheet doesn't also
 * decline and a decline is reported once.
 */
#include "Orlo/UI/Agents/ForkSheet.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Sets a fixed colour in the widget's own palette, unlike PaletteTone, which derives it from the
// palette.
void colour(QWidget* widget, const QColor& c)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    widget->setPalette(p);
}

} // namespace

// The path travels with the answers so that facts() can tell which project they belong to. By
// default this is what loadFacts() runs in the background.
ForkPresentation::GitFacts ForkSheet::readGitFacts(const QString& path)
{
    return {path, WorktreeManager::isGitRepo(path), WorktreeManager::localBranches(path)};
}

// The request's placement and project are where the sheet starts. An empty readFacts falls back to
// readGitFacts(), so m_readFacts can be called without a check.
ForkSheet::ForkSheet(Request request, Confirm onConfirm, std::function<void()> onDecline, ReadFacts readFacts,
                     QWidget* parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_onConfirm(std::move(onConfirm))
    , m_onDecline(std::move(onDecline))
    , m_readFacts(readFacts ? std::move(readFacts) : ReadFacts(&ForkSheet::readGitFacts))
    , m_placement(m_request.placement)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Fork"));
    setFixedWidth(720);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new QLabel(OutsideText::line(m_request.parentTitle) + QStringLiteral(" wants to hand this off"), this);
    title->setFont(sized(font(), 13, QFont::DemiBold));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    auto* explanation = new QLabel(QStringLiteral("The agent wrote this brief. Edit it if it has the tangent wrong \u2014 it "
                                                  "is all the new session starts from."),
                                   this);
    explanation->setFont(sized(font(), 10));
    explanation->setWordWrap(true);
    PaletteTone::follow(explanation, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    column->addWidget(explanation);

    auto* projectRow = new QHBoxLayout;
    projectRow->addWidget(new QLabel(QStringLiteral("Project"), this));
    m_projects = new QComboBox(this);
    for (const Space& space : m_request.spaces) {
        // The project's id is kept as the item's data, and lookups go by that id, not by the
        // displayed text, which is shortened and may be the same for two projects.
        for (const Project& project : space.projects)
            m_projects->addItem(OutsideText::line(space.name + QStringLiteral(" / ") + project.name + QStringLiteral(" \u2014 ") + project.path),
                                project.id);
    }
    // An id that isn't in the list gives -1, which clears the selection the combo box made when
    // its first item was added. project() is then empty and the sheet can't be confirmed. The
    // signal isn't connected yet, so this loads nothing.
    m_projects->setCurrentIndex(m_projects->findData(m_request.projectId));
    projectRow->addWidget(m_projects, 1);
    column->addLayout(projectRow);

    m_brief = new QPlainTextEdit(m_request.brief, this);
    m_brief->setMinimumHeight(320);
    m_brief->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128,128,128,0.4); border-radius: 6px; }"));
    column->addWidget(m_brief);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_worktree = new QPushButton(QStringLiteral("New worktree"), this);
    m_share = new QPushButton(this);
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(this);
    for (QPushButton* segment : {m_worktree, m_share}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    column->addLayout(segments);

    m_checking = new QLabel(QStringLiteral("Checking the project\u2026"), this);
    m_checking->setFont(sized(font(), 10));
    PaletteTone::follow(m_checking, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    column->addWidget(m_checking);
    m_notice = new QLabel(this);
    m_notice->setFont(sized(font(), 10));
    m_notice->setWordWrap(true);
    colour(m_notice, ChromeColours::orange());
    column->addWidget(m_notice);
    m_branchRow = new QWidget(this);
    auto* branchRow = new QHBoxLayout(m_branchRow);
    branchRow->setContentsMargins(0, 0, 0, 0);
    branchRow->addWidget(new QLabel(QStringLiteral("Branch"), m_branchRow));
    m_branch = new QLineEdit(m_branchRow);
    m_branch->setPlaceholderText(QStringLiteral("Branch"));
    branchRow->addWidget(m_branch, 1);
    column->addWidget(m_branchRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    m_confirm = new QPushButton(QStringLiteral("Start the session"), this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_notNow);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // loadFacts() goes first because it clears the previous project's branch; refresh() then shows
    // the checking line until the answer arrives.
    connect(m_projects, &QComboBox::currentIndexChanged, this, [this] {
        loadFacts();
        refresh();
    });
    connect(m_worktree, &QPushButton::clicked, this, [this] { setPlacement(ForkPlacement::worktree); });
    connect(m_share, &QPushButton::clicked, this, [this] { setPlacement(ForkPlacement::checkout); });
    connect(m_brief, &QPlainTextEdit::textChanged, this, &ForkSheet::refresh);
    connect(m_branch, &QLineEdit::textChanged, this, &ForkSheet::refresh);
    connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The conditions are tested again at the click itself, whatever state the button was last
        // given.
        if (!canConfirm())
            return;
        // Set before the callback and before accept(), since accept() ends in done(), which would
        // otherwise decline what was just confirmed.
        m_resolved = true;
        // The values are copied out of the fields first, so the callback works with what the user
        // saw at the click, even if it changes the sheet.
        const QString projectId = m_projects->currentData().toString();
        const QString brief = m_brief->toPlainText();
        const QString branch = m_branch->text();
        if (m_onConfirm)
            m_onConfirm(projectId, brief, m_placement, branch);
        accept();
    });
    loadFacts();
    refresh();
}

// Covers a sheet that is deleted without having been finished, for example together with its
// parent: the requester still gets an answer.
ForkSheet::~ForkSheet()
{
    declineOnce();
}

// Accepting and rejecting both end here, and so does Escape, which rejects. The base class runs
// first, so the sheet is already hidden when the decline callback is called.
void ForkSheet::done(int result)
{
    QDialog::done(result);
    declineOnce();
}

void ForkSheet::declineOnce()
{
    if (m_resolved)
        return;
    // Set before the call, so a callback that leads back here, by closing the sheet again, doesn't
    // decline twice.
    m_resolved = true;
    if (m_onDecline)
        m_onDecline();
}

// Returns a copy looked up by id. With nothing selected the id is empty, and an empty id matches
// no project.
std::optional<Project> ForkSheet::project() const
{
    const QString id = m_projects->currentData().toString();
    for (const Space& space : m_request.spaces) {
        for (const Project& project : space.projects) {
            if (project.id == id && !id.isEmpty())
                return project;
        }
    }
    return std::nullopt;
}

// Stored facts count only while their path is that of the chosen project. Right after a switch
// from one folder to another the old facts are therefore treated as unknown, without having to be
// erased.
std::optional<ForkPresentation::GitFacts> ForkSheet::facts() const
{
    const std::optional<Project> selected = project();
    if (!selected || !m_gitFacts || m_gitFacts->projectPath != selected->path)
        return std::nullopt;
    return m_gitFacts;
}

// Branches recorded on the project's panels count as taken along with the repository's own. Before
// the facts are known, the panels' branches are all there is.
QStringList ForkSheet::existingBranches() const
{
    QStringList panelBranches;
    if (const std::optional<Project> selected = project()) {
        for (const Panel& panel : selected->panels) {
            if (panel.worktreeBranch)
                panelBranches.append(*panel.worktreeBranch);
        }
    }
    const std::optional<ForkPresentation::GitFacts> known = facts();
    return ForkPresentation::branchChoices(panelBranches, known ? known->localBranches : QStringList());
}

bool ForkSheet::canConfirm() const
{
    const std::optional<ForkPresentation::GitFacts> known = facts();
    return ForkPresentation::canConfirm(known.has_value(), m_brief->toPlainText(), m_placement,
                                        known && known->isGitRepo, m_branch->text());
}

// Goes through the same change signal as a choice by the user, so facts are loaded and controls
// refreshed. An unknown id clears the selection.
void ForkSheet::selectProject(const QString& projectId)
{
    m_projects->setCurrentIndex(m_projects->findData(projectId));
}

void ForkSheet::setPlacement(ForkPlacement placement)
{
    // A click on the segment already chosen changes nothing, but refresh() still puts the checked
    // marks back in line with m_placement.
    if (placement == m_placement) {
        refresh();
        return;
    }
    m_placement = placement;
    placementChanged();
    refresh();
}

void ForkSheet::placementChanged()
{
    // Without facts the folder counts as no repository, so no name is suggested yet; loadFacts()
    // fills it in when the answer comes.
    const std::optional<ForkPresentation::GitFacts> known = facts();
    const ForkPresentation::PlacementState state =
        ForkPresentation::placementState(m_placement, known && known->isGitRepo, existingBranches());
    if (const auto* branch = std::get_if<ForkPresentation::PlacementState::Branch>(&state.value)) {
        // A name the user typed stays.
        if (m_branch->text().isEmpty())
            m_branch->setText(branch->suggested);
    }
}

void ForkSheet::loadFacts()
{
    // Raised before the early return, so that clearing the selection also makes any pending answer
    // stale.
    const quint64 generation = ++m_factsGeneration;
    const std::optional<Project> selected = project();
    if (!selected)
        return;
    m_branch->clear();
    const QString path = selected->path;
    // The background part gets copies of the reader and the path and doesn't touch the sheet's
    // fields; those are used only in the second function, which receives the result.
    runInBackground(
        this, [read = m_readFacts, path] { return read(path); },
        [this, generation, path](ForkPresentation::GitFacts facts) {
            // A slow answer for a project the user has left is dropped.
            const std::optional<Project> now = project();
            // The path alone isn't enough. Going from A to B and back to A makes generations 1, 2
            // and 3; the first answer for A has the right path but is dropped, as 1 is not 3.
            if (generation != m_factsGeneration || !now || now->path != path)
                return;
            // Stored before the suggestion is made, because existingBranches() reads the local
            // branches through facts(); in the other order they would be missing from the names to
            // avoid.
            m_gitFacts = facts;
            const ForkPresentation::PlacementState state =
                ForkPresentation::placementState(m_placement, facts.isGitRepo, existingBranches());
            if (const auto* branch = std::get_if<ForkPresentation::PlacementState::Branch>(&state.value))
                m_branch->setText(branch->suggested);
            refresh();
        });
}

// Derives everything visible from the current state, so it can be called after any change and as
// often as needed.
void ForkSheet::refresh()
{
    const std::optional<Project> selected = project();
    m_share->setText(QStringLiteral("Share ") + (selected ? OutsideText::line(selected->name) : QStringLiteral("project")));
    m_worktree->setChecked(m_placement == ForkPlacement::worktree);
    m_share->setChecked(m_placement == ForkPlacement::checkout);
    const std::optional<ForkPresentation::GitFacts> known = facts();
    m_checking->setVisible(!known);
    // Each row is shown or hidden only by what it should be now: hiding the
    // branch row on every keystroke would take the focus from its field.
    bool showsBranch = false;
    std::optional<QString> noticeText;
    if (known) {
        const ForkPresentation::PlacementState state =
            ForkPresentation::placementState(m_placement, known->isGitRepo, existingBranches());
        if (const auto* notice = std::get_if<ForkPresentation::PlacementState::Notice>(&state.value))
            noticeText = notice->text;
        else
            showsBranch = true;
    }
    if (noticeText)
        m_notice->setText(*noticeText);
    // Sharing the checkout yields an empty notice, so neither the notice nor the branch row is
    // shown for it.
    m_notice->setVisible(noticeText && !noticeText->isEmpty());
    m_branchRow->setVisible(showsBranch);
    m_confirm->setEnabled(canConfirm());
}

} // namespace orlo
