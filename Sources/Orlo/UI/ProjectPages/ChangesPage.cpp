/*
 * Shows the uncommitted changes of a project's checkouts as an outline, with the diff of the
 * chosen file beside it. reload() has the facts read, apply() takes them in, rebuild() combines
 * them with the expanded, busy and error state into model lines, and showContent() brings up the
 * matching diff. The selection lives in the shared PanelViewState: a click only writes it there,
 * and the change signal leads back to rebuild() and showContent(). Clicks arrive through an event
 * filter on the outline's viewport, and ChangesRowDelegate::partAt() says what was hit. Facts,
 * errors and typed messages are keyed by checkout path.
 */
#include "Orlo/UI/ProjectPages/ChangesPage.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/ProjectPages/ChangesOutlineModel.h"
#include "Orlo/UI/ProjectPages/PaneResizeHandle.h"
#include "Orlo/UI/ProjectPages/ProjectPageChrome.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Review/BranchDiff.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Git/ChangesOutline.h"
#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitStaging.h"
#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace orlo {

namespace {

// The line limit per file that diffHTML() hands to the diff parser.
constexpr int maxDiffLinesPerFile = 2000;

// Joins without doubling the slash: "/work/app" and "src/a.cpp" give "/work/app/src/a.cpp", and a
// checkout at "/" gives "/src/a.cpp".
QString fullPath(const QString& checkoutPath, const QString& path)
{
    return checkoutPath.endsWith(QLatin1Char('/')) ? checkoutPath + path : checkoutPath + QLatin1Char('/') + path;
}

// The message editor and commit button of one checkout, laid over its row.
class CommitBox : public QWidget {
public:
    // A box lives only until the next rebuild(), so it owns no lasting state. The message, count,
    // busy flag and running time are read when it is made, and each edit of the message is written
    // straight back to the page.
    CommitBox(ChangesPage* page, const QString& checkoutPath, int count, bool busy, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("commitBox"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 6, 8, 4);
        column->setSpacing(6);
        m_editor = new QPlainTextEdit(this);
        m_editor->setObjectName(QStringLiteral("commitMessage"));
        // Lets placeCommitBoxes() tell which checkout a focused editor belongs to.
        m_editor->setProperty("checkoutPath", checkoutPath);
        m_editor->setFont(ReviewChrome::font(font(), 12));
        m_editor->setFixedHeight(48);
        m_editor->setPlaceholderText(QStringLiteral("Describe the change…"));
        // Filled in before textChanged is connected, so restoring the text isn't taken for typing
        // and written back.
        m_editor->setPlainText(page->commitMessage(checkoutPath));
        // Tab moves on to the button instead of putting a tab character in the message.
        m_editor->setTabChangesFocus(true);
        column->addWidget(m_editor);
        m_button = new QPushButton(count == 1 ? QStringLiteral("Commit 1 file") : QStringLiteral("Commit %1 files").arg(count),
                                   this);
        m_button->setObjectName(QStringLiteral("commitButton"));
        m_button->setDefault(true);
        // While the commit runs: how long git and its hooks have run, and a
        // Stop that ends them.
        const std::optional<qint64> running = page->commitSeconds(checkoutPath);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(m_button);
        if (running) {
            auto* clock = new QLabel(ChangesPage::commitRunningText(*running), this);
            clock->setObjectName(QStringLiteral("commitRunning"));
            clock->setProperty("checkoutPath", checkoutPath);
            clock->setTextFormat(Qt::PlainText);
            clock->setFont(ReviewChrome::font(font(), 11));
            buttons->addWidget(clock);
            auto* stop = new QPushButton(QStringLiteral("Stop"), this);
            stop->setObjectName(QStringLiteral("stopCommit"));
            stop->setToolTip(QStringLiteral("End git and its hooks; the message stays"));
            buttons->addWidget(stop);
            QPointer<ChangesPage> stopping(page);
            connect(stop, &QPushButton::clicked, this, [stopping, checkoutPath] {
                if (stopping)
                    stopping->stopCommit(checkoutPath);
            });
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        // The commit button needs an idle checkout and a message with more than whitespace in it.
        // The busy flag is a copy from construction; a box with another flag comes from the next
        // rebuild.
        const auto update = [this, busy] {
            m_button->setEnabled(!busy && !text::trimmedWhitespaceAndNewlines(m_editor->toPlainText()).isEmpty());
        };
        // Run once by hand, as the connection that repeats it on typing is made further down.
        update();
        // Read-only and not disabled, so the message can still be selected and copied during a
        // commit.
        m_editor->setReadOnly(busy);
        // A QPointer turns null when the page is destroyed, so a late signal from the box does
        // nothing instead of using a dead page.
        QPointer<ChangesPage> guard(page);
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this, guard, checkoutPath, update] {
            // Stored at each edit, because the next box for this checkout starts from the page's
            // copy.
            if (guard)
                guard->setCommitMessage(checkoutPath, m_editor->toPlainText());
            update();
        });
        connect(m_button, &QPushButton::clicked, this, [guard, checkoutPath] {
            if (guard)
                guard->commit(checkoutPath);
        });
    }

private:
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace

// Builds the widgets, draws the state before any facts exist, and then starts the first load.
// Loads and diffs each have their own LatestOnlyWork, so submitting or cancelling a diff leaves a
// running reload alone.
ChangesPage::ChangesPage(ChangesPageContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_loads(std::make_unique<LatestOnlyWork>(this))
    , m_diffs(std::make_unique<LatestOnlyWork>(this))
    , m_queue(std::make_shared<SerialQueue>())
{
    setObjectName(QStringLiteral("changesPage"));
    // The page and every colour on it follow the theme: a live switch looks
    // as a page made afresh.
    ProjectPageChrome::followLook(this);
    const QPalette look = palette();
    setAutoFillBackground(true);
    const QColor secondary = ChromeColours::secondary(look);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    auto* branch = new SymbolLabel(QStringLiteral("arrow.triangle.branch"), 13, secondary, this);
    branch->setTone(ChromeColours::secondary);
    header->addWidget(branch);
    auto* name = ProjectPageChrome::label(m_context.project.name, 13, ChromeColours::primary, this, QFont::DemiBold);
    name->setObjectName(QStringLiteral("projectName"));
    header->addWidget(name);
    header->addWidget(ProjectPageChrome::label(QStringLiteral("Changes"), 11, ChromeColours::tertiary, this));
    header->addStretch(1);
    m_spinner = new ReviewSpinner(12, this);
    m_spinner->setObjectName(QStringLiteral("refreshSpinner"));
    header->addWidget(m_spinner);
    QPointer<ChangesPage> self(this);
    auto* refresh = new HeaderIconButton(QStringLiteral("arrow.clockwise"), 13, false, secondary,
                                         QStringLiteral("Re-read checkouts from disk"), [self] {
                                             if (self)
                                                 self->reload();
                                         },
                                         this);
    refresh->setObjectName(QStringLiteral("refreshChanges"));
    refresh->setRestTone(ChromeColours::secondary);
    header->addWidget(refresh);
    // The button's closure holds its own copy of the callback, so it has no need to reach through
    // the page.
    const auto onClose = m_context.onClose;
    auto* close = new HeaderIconButton(QStringLiteral("xmark"), 12, false, secondary, QStringLiteral("Close changes"),
                                       [onClose] {
                                           if (onClose)
                                               onClose();
                                       },
                                       this);
    close->setObjectName(QStringLiteral("closePage"));
    close->setRestTone(ChromeColours::secondary);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(ProjectPageChrome::divider(this));

    m_model = new ChangesOutlineModel(this);
    m_outline = new QListView(this);
    m_outline->setObjectName(QStringLiteral("changesOutline"));
    m_outline->setModel(m_model);
    // A view doesn't take ownership of its delegate, so the outline is also made its parent and
    // deletes it.
    m_outline->setItemDelegate(new ChangesRowDelegate(m_outline));
    // The highlighted row comes from the selection stored in the model, so the view's own
    // selection is switched off.
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a row leaves the keyboard focus where it is, for instance in a commit message
    // being typed.
    m_outline->setFocusPolicy(Qt::NoFocus);
    // Rows are laid out a batch per turn of the event loop, so a checkout of
    // 40,000 files never holds the window.
    m_outline->setLayoutMode(QListView::Batched);
    m_outline->setBatchSize(2000);
    // Mouse, tooltip and context menu events of a list view go to its viewport, so the filter has
    // to sit there and not on the list itself.
    m_outline->viewport()->installEventFilter(this);
    m_outline->viewport()->setAutoFillBackground(false);

    m_content = new QStackedWidget(this);
    // The order of the pages in this stack is fixed: the placeholder is index 0 and the diff page
    // index 1, and showContent() uses both numbers.
    auto* placeholder = ProjectPageChrome::placeholder(
        QStringLiteral("Pick a file"), QStringLiteral("Uncommitted changes across every checkout of this project."), m_content);
    m_content->addWidget(placeholder);

    auto* diffPage = new QWidget(m_content);
    auto* diffColumn = new QVBoxLayout(diffPage);
    diffColumn->setContentsMargins(0, 0, 0, 0);
    diffColumn->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 6, 12, 6);
    bar->setSpacing(8);
    m_changePath = ProjectPageChrome::label(QString(), 12, ChromeColours::primary, diffPage, QFont::DemiBold);
    m_changePath->setObjectName(QStringLiteral("changePath"));
    bar->addWidget(m_changePath);
    m_changeSide = ProjectPageChrome::label(QString(), 9, ChromeColours::secondary, diffPage);
    m_changeSide->setObjectName(QStringLiteral("changeSide"));
    m_changeSide->setContentsMargins(4, 1, 4, 1);
    m_changeSide->setAutoFillBackground(true);
    // The tint is computed from the inherited palette each time, so it isn't frozen to the colours
    // the page was opened with.
    PaletteTone::follow(m_changeSide, QPalette::Window, [](const QPalette& inherited) {
        return ChromeColours::withAlpha(ChromeColours::secondary(inherited), 0.15);
    });
    bar->addWidget(m_changeSide, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    QPushButton* reveal = ProjectPageChrome::revealButton(diffPage);
    reveal->setObjectName(QStringLiteral("revealChange"));
    // The selection is looked up at the time of the click, so the button acts on the file now
    // shown and does nothing if that file has left the status.
    connect(reveal, &QPushButton::clicked, this, [this] {
        QString checkout;
        if (const auto change = selectedChange(&checkout); change && m_context.onReveal)
            m_context.onReveal(fullPath(checkout, change->path));
    });
    bar->addWidget(reveal);
    QToolButton* open = ProjectPageChrome::openButton(
        [this](QMenu* menu) {
            QString checkout;
            if (const auto change = selectedChange(&checkout); change && m_context.fillEditorMenu)
                m_context.fillEditorMenu(menu, fullPath(checkout, change->path));
        },
        diffPage);
    open->setObjectName(QStringLiteral("openChange"));
    // Without a callback to fill the menu the button would open an empty one, so it stays hidden.
    open->setVisible(bool(m_context.fillEditorMenu));
    bar->addWidget(open);
    diffColumn->addLayout(bar);
    diffColumn->addWidget(ProjectPageChrome::divider(diffPage));
    // The web view is made with the first diff shown: opening the page
    // starts no web engine.
    m_diffColumn = diffColumn;
    m_content->addWidget(diffPage);

    m_split = new PaneResizeHandle(m_outline, m_content, initialOutlineWidth, minimumOutlineWidth, maximumOutlineWidth, this);
    column->addWidget(m_split, 1);

    // Without a view state there is no selection at all: the outline still works, but the
    // placeholder stays and clicks on files have no effect.
    if (m_context.viewState)
        connect(m_context.viewState.data(), &PanelViewState::changed, this, [this] {
            // The layout model changes for every page and panel: only a new
            // selection of this project's changes redraws the outline.
            const auto selection = m_context.viewState->changeSelection(m_context.project.id);
            if (selection == m_shownSelection)
                return;
            // rebuild() records the selection it drew in m_shownSelection, which is what lets the
            // test above skip the next unrelated signal.
            rebuild();
            showContent();
        });
    // Drawn before any facts arrive. m_loadedOnce is still false, so the empty list isn't reported
    // as "Not a git repository".
    rebuild();
    showContent();
    reload();
}

ChangesPage::~ChangesPage()
{
    // A commit's hooks may still run: the queue is let go on a thread of its
    // own, so closing the page never waits for them.
    std::thread([queue = std::move(m_queue)]() mutable { queue.reset(); }).detach();
}

// Can be called again while an earlier load is running; only the newest result is applied. The
// work gets copies of the path and the index and doesn't touch the page.
void ChangesPage::reload()
{
    m_refreshing = true;
    m_spinner->show();
    // If load 3 is running and a reload makes the generation 4, the result of 3 no longer matches
    // and is dropped. The spinner stays on until load 4 has been applied.
    const qint64 generation = ++m_loadGeneration;
    const QString repo = m_context.project.path;
    const std::shared_ptr<SessionIndex> index = m_context.index;
    m_loads->submit([repo, index] { return ChangesFacts::load(repo, index); },
                    [this, generation](LoadedFacts facts) {
                        if (generation == m_loadGeneration)
                            apply(std::move(facts));
                    });
}

// Replaces all facts in one step and redraws. The outline is rebuilt first and the diff follows,
// both from the new facts.
void ChangesPage::apply(LoadedFacts facts)
{
    // A checkout whose staging or commit runs keeps the status that its own
    // re-read will give.
    for (const QString& busy : std::as_const(m_busy)) {
        // Status and attributions are carried over as a pair, since attributions are looked up by
        // the entry ids of that status. A busy checkout without an earlier status takes the new
        // one.
        if (m_facts.statuses.contains(busy)) {
            facts.statuses.insert(busy, m_facts.statuses.value(busy));
            facts.attributions.insert(busy, m_facts.attributions.value(busy));
        }
    }
    m_facts = std::move(facts);
    // Each status gets a new version even if it looks the same, because a file's contents can
    // change while its entry doesn't. The version is part of the diff key, so the diff on show is
    // read again after each load.
    for (auto it = m_facts.statuses.cbegin(); it != m_facts.statuses.cend(); ++it)
        ++m_statusVersions[it.key()];
    // Only the first load opens checkouts by itself; later ones keep what the user folded or
    // unfolded. A checkout whose status failed is opened too, so its error banner can be seen.
    if (!m_hasAutoExpanded) {
        m_hasAutoExpanded = true;
        for (auto it = m_facts.statuses.cbegin(); it != m_facts.statuses.cend(); ++it)
            if (!it->isEmpty() || it->failure)
                m_expanded.insert(it.key());
    }
    m_refreshing = false;
    m_loadedOnce = true;
    m_spinner->hide();
    rebuild();
    showContent();
    emit loaded();
}

// Gathers the two facts the ordering takes: whether a checkout has changes, and the date of its
// first listed commit. A checkout without commits gets no date entry at all.
QList<WorktreeEntry> ChangesPage::orderedCheckouts() const
{
    QHash<QString, bool> dirty;
    for (auto it = m_facts.statuses.cbegin(); it != m_facts.statuses.cend(); ++it)
        dirty.insert(it.key(), !it->isEmpty());
    QHash<QString, QDateTime> activity;
    for (auto it = m_facts.commits.cbegin(); it != m_facts.commits.cend(); ++it)
        if (!it->isEmpty())
            activity.insert(it.key(), it->first().date);
    return ChangesOutline::ordered(m_facts.checkouts, dirty, activity);
}

// Makes the outline anew from the current state; each change of facts, folding, errors or
// selection ends here. A folded checkout adds one header line. An open one adds, in order, its
// error, the staged section with the commit box, the unstaged section and the recent commits.
void ChangesPage::rebuild()
{
    // The model keeps one small line per row and the checkouts' facts
    // (shared, not copied): 40,000 changes make 40,000 lines of a few bytes.
    QList<ChangesCheckoutFacts> checkouts;
    QList<ChangesLine> lines;
    // Only an estimate to avoid regrowing the list; a wrong one does no harm. Three checkouts, one
    // of them open with 2 staged and 5 unstaged files, give 4 + 7 + 12 = 23.
    qsizetype expected = m_facts.checkouts.size() + 1;
    for (const QString& path : std::as_const(m_expanded)) {
        const auto status = m_facts.statuses.constFind(path);
        if (status != m_facts.statuses.constEnd())
            expected += status->staged.size() + status->unstaged.size() + 12;
    }
    lines.reserve(expected);
    // Without the loaded test this would also show while the first load is still running.
    if (m_facts.checkouts.isEmpty() && m_loadedOnce)
        lines.append(ChangesLine{ChangesRow::Kind::notARepository, -1, -1, false});
    // The main checkout is the first one in the facts, so it is taken here, before
    // orderedCheckouts() may put another one in front.
    const std::optional<QString> mainPath =
        m_facts.checkouts.isEmpty() ? std::nullopt : std::optional(m_facts.checkouts.first().path);
    const std::optional<QString> mainBranch = m_facts.checkouts.isEmpty() ? std::nullopt : m_facts.checkouts.first().branch;
    for (const WorktreeEntry& checkout : orderedCheckouts()) {
        const QString& path = checkout.path;
        ChangesCheckoutFacts facts;
        facts.checkout = checkout;
        facts.expanded = m_expanded.contains(path);
        facts.busy = m_busy.contains(path);
        const auto status = m_facts.statuses.constFind(path);
        if (status != m_facts.statuses.constEnd()) {
            facts.status = *status;
            facts.count = int(status->staged.size() + status->unstaged.size());
        }
        // Mid-merge, or with a conflict listed, its tip may still lie in the
        // main branch's history: it is not merged.
        const bool conflicted = status != m_facts.statuses.constEnd()
            && std::any_of(status->unstaged.cbegin(), status->unstaged.cend(),
                           [](const ChangeEntry& change) { return change.kind == ChangeKind::conflicted; });
        // A checkout without a branch name is never called merged.
        const bool merged = checkout.branch && m_facts.mergedBranches.contains(*checkout.branch)
            && !m_facts.merging.contains(path) && !conflicted;
        const auto ahead = m_facts.aheadCounts.constFind(path);
        facts.subtitle = checkoutSubtitle(mainPath && *mainPath == path, merged, mainBranch,
                                          ahead == m_facts.aheadCounts.constEnd() ? std::nullopt : std::optional(*ahead));
        // The main checkout has no subtitle even if its branch is among the merged ones, so the
        // flag is cleared along with the text.
        facts.merged = merged && !facts.subtitle.isEmpty();
        facts.commits = m_facts.commits.value(path);
        if (!facts.commits.isEmpty())
            facts.lastDate = facts.commits.first().date;
        facts.attributions = m_facts.attributions.value(path);
        // An error kept for this checkout wins over a failed status read; the banner has room for
        // just one.
        if (m_errors.contains(path))
            facts.error = m_errors.value(path);
        else if (status != m_facts.statuses.constEnd() && status->failure)
            facts.error = *status->failure;
        // Taken before the append at the end of the loop, when the size is still the position this
        // checkout will get. The lines below refer to it by that number.
        const int at = int(checkouts.size());
        lines.append(ChangesLine{ChangesRow::Kind::checkout, at, -1, false});
        if (facts.expanded) {
            if (facts.error)
                lines.append(ChangesLine{ChangesRow::Kind::errorBanner, at, -1, false});
            if (!facts.status) {
                // An open checkout without a status gets this one line, and not its commits.
                lines.append(ChangesLine{ChangesRow::Kind::loading, at, -1, false});
            } else {
                const WorkingTreeStatus& read = *facts.status;
                if (!read.staged.isEmpty()) {
                    lines.append(ChangesLine{ChangesRow::Kind::sectionHeader, at, -1, true});
                    // The index restarts at 0 for each side, and the staged flag tells the model
                    // which side to look in.
                    for (int i = 0; i < read.staged.size(); ++i)
                        lines.append(ChangesLine{ChangesRow::Kind::change, at, i, true});
                    // The box exists only while something is staged, so unticking the last file
                    // removes it. The typed message stays with the page and returns with the next
                    // box.
                    lines.append(ChangesLine{ChangesRow::Kind::commitBox, at, -1, true});
                } else if (read.unstaged.isEmpty()) {
                    // Reached only when both sides are empty.
                    lines.append(ChangesLine{ChangesRow::Kind::noChanges, at, -1, false});
                }
                if (!read.unstaged.isEmpty()) {
                    lines.append(ChangesLine{ChangesRow::Kind::sectionHeader, at, -1, false});
                    for (int i = 0; i < read.unstaged.size(); ++i)
                        lines.append(ChangesLine{ChangesRow::Kind::change, at, i, false});
                }
                if (!facts.commits.isEmpty()) {
                    lines.append(ChangesLine{ChangesRow::Kind::commitsHeader, at, -1, false});
                    for (int i = 0; i < facts.commits.size(); ++i)
                        lines.append(ChangesLine{ChangesRow::Kind::commit, at, i, false});
                }
            }
        }
        checkouts.append(std::move(facts));
    }
    const auto selection = m_context.viewState ? m_context.viewState->changeSelection(m_context.project.id) : std::nullopt;
    // Remembered so that the view state's signal can tell a new selection from one already drawn.
    m_shownSelection = selection;
    // Resetting the model loses the scroll position, so it is read before and put back last.
    const int scroll = m_outline->verticalScrollBar()->value();
    m_model->set(std::move(checkouts), std::move(lines),
                 selection ? std::optional(selection->checkoutPath) : std::nullopt,
                 selection ? std::optional(selection->entryId) : std::nullopt);
    // Has to follow the reset, which drops the boxes of the previous outline.
    placeCommitBoxes();
    m_outline->verticalScrollBar()->setValue(scroll);
}

// Puts a new CommitBox over each commit line. Call it once after each model reset, as rebuild()
// does.
void ChangesPage::placeCommitBoxes()
{
    // A message being typed keeps its focus and cursor in the new box.
    std::optional<std::pair<QString, int>> typing;
    // The object name and the ancestor test make sure the focused editor is a message editor of
    // this outline, and not some other text field in the program.
    if (auto* editor = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
        editor && editor->objectName() == QLatin1String("commitMessage") && m_outline->isAncestorOf(editor))
        typing = std::make_pair(editor->property("checkoutPath").toString(), editor->textCursor().position());
    const QList<ChangesLine>& lines = m_model->lines();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).kind != ChangesRow::Kind::commitBox)
            continue;
        const std::optional<ChangesRow> row = m_model->row(i);
        auto* box = new CommitBox(this, row->checkoutPath, row->count, row->busy, m_outline->viewport());
        // The view takes ownership of the box and deletes it when the row goes, so no pointer to
        // it is kept.
        m_outline->setIndexWidget(m_model->index(i), box);
        if (typing && typing->first == row->checkoutPath) {
            auto* editor = box->findChild<QPlainTextEdit*>(QStringLiteral("commitMessage"));
            QTextCursor cursor = editor->textCursor();
            // A cursor can't be set past the end of the text: with position 12 saved and 9
            // characters restored, it goes to 9.
            cursor.setPosition(std::min(typing->second, int(editor->toPlainText().size())));
            editor->setTextCursor(cursor);
            editor->setFocus();
        }
    }
}

void ChangesPage::toggle(const QString& checkoutPath)
{
    // remove() tells whether the path was there, so one call both folds an open checkout and finds
    // out that a folded one must be opened.
    if (!m_expanded.remove(checkoutPath))
        m_expanded.insert(checkoutPath);
    rebuild();
}

void ChangesPage::dismissError(const QString& checkoutPath)
{
    m_errors.remove(checkoutPath);
    rebuild();
}

// No rebuild here: that would replace the editor at each keystroke while it is being typed in.
void ChangesPage::setCommitMessage(const QString& checkoutPath, const QString& message)
{
    m_commitMessages.insert(checkoutPath, message);
}

// Writes the selection and draws nothing itself. The view state's change signal does the rest, so
// a selection made elsewhere takes the same path.
void ChangesPage::select(const QString& checkoutPath, const ChangeEntry& change)
{
    if (m_context.viewState)
        m_context.viewState->setChangeSelection(PanelViewState::ChangeSelection{checkoutPath, change.id()},
                                                m_context.project.id);
}

// Looks up the stored selection among the current entries at each call, so an entry that has left
// the status gives none instead of stale data. The checkout path is written only when a change is
// found, and the caller may pass null for it.
std::optional<ChangeEntry> ChangesPage::selectedChange(QString* checkoutPath) const
{
    if (!m_context.viewState)
        return std::nullopt;
    const auto selection = m_context.viewState->changeSelection(m_context.project.id);
    if (!selection)
        return std::nullopt;
    const auto status = m_facts.statuses.constFind(selection->checkoutPath);
    if (status == m_facts.statuses.constEnd())
        return std::nullopt;
    for (const QList<ChangeEntry>* side : {&status->staged, &status->unstaged})
        for (const ChangeEntry& change : *side)
            if (change.id() == selection->entryId) {
                if (checkoutPath)
                    *checkoutPath = selection->checkoutPath;
                return change;
            }
    return std::nullopt;
}

// Works from its arguments alone, with no page state, because showContent() runs it as submitted
// work. Failures come back as an error page, so the caller always has something to render.
QString ChangesPage::diffHTML(const ChangeEntry& change, const QString& checkoutPath)
{
    std::optional<QString> patch;
    // The staged side is tested first, so a staged entry shows what would be committed whatever
    // its kind is. Only an unstaged entry is split further into untracked and tracked files.
    if (change.staged)
        patch = DiffReader::stagedPatch(checkoutPath, change.path);
    else if (change.kind == ChangeKind::untracked)
        patch = DiffReader::untrackedPatch(checkoutPath, change.path);
    else
        patch = DiffReader::unstagedPatch(checkoutPath, change.path);
    if (!patch)
        return ReviewHTML::errorPage(QStringLiteral("Couldn't read the diff for %1.").arg(change.path));
    Result<QList<DiffFile>> parsed = BranchDiff::parse(*patch, maxDiffLinesPerFile);
    if (!parsed)
        return ReviewHTML::errorPage(QStringLiteral("Couldn't read the diff for %1. %2").arg(change.path, parsed.reason()));
    QList<DiffFile> files = std::move(*parsed);
    // The status is set by hand here, since that a file is untracked is known from the entry and
    // not from the patch text.
    if (change.kind == ChangeKind::untracked && !change.staged)
        for (DiffFile& file : files)
            file.status = DiffFile::Status::untracked;
    return ReviewHTML::page(files, change.staged ? QStringLiteral("Will commit") : QStringLiteral("Not included"),
                            checkoutPath, DiffLayout::inlineLayout);
}

// Brings the right side in line with the selection. It may be called often: the labels are set
// each time, but a diff is read only when its key changes.
void ChangesPage::showContent()
{
    QString checkout;
    const std::optional<ChangeEntry> change = selectedChange(&checkout);
    if (!change) {
        // With the key cleared, picking the same file again reads its diff afresh.
        m_diffKey.clear();
        m_diffHtml.clear();
        m_content->setCurrentIndex(0);
        // Keeps a diff still being read from turning up after the selection is gone.
        m_diffs->cancel();
        emit diffShown();
        return;
    }
    m_changePath->setText(OutsideText::line(change->path));
    m_changeSide->setText(change->staged                            ? QStringLiteral("Will commit")
                              : change->kind == ChangeKind::conflicted ? QStringLiteral("Conflict")
                                                                       : QStringLiteral("Not included"));
    m_content->setCurrentIndex(1);
    // Made once per selection and status: the key names both.
    const QString key = checkout + QChar(u'\0') + change->id() + QChar(u'\0')
        + QString::number(m_statusVersions.value(checkout));
    if (key == m_diffKey)
        return;
    // Set when the work is submitted and not when it finishes, so further calls in the meantime
    // don't submit the same diff again.
    m_diffKey = key;
    if (!m_diff) {
        m_diff = DocumentView::create({}, false, m_content->widget(1));
        m_diff->setObjectName(QStringLiteral("changeDiff"));
        m_diffColumn->addWidget(m_diff, 1);
    }
    const ChangeEntry chosen = *change;
    // The work holds copies of the entry and path, so a reload that replaces the facts in the
    // meantime doesn't affect it.
    m_diffs->submit([chosen, checkout] { return diffHTML(chosen, checkout); },
                    [this](QString html) {
                        m_diffHtml = html;
                        m_diff->render(DocumentView::Content{html, std::nullopt, std::nullopt, std::nullopt});
                        emit diffShown();
                    });
}

// Left clicks are acted on but also passed on to the view, while the context menu and the two
// special tooltips are consumed here.
bool ChangesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_outline->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                clicked(mouse->position().toPoint());
        } else if (event->type() == QEvent::ContextMenu) {
            contextMenu(static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        } else if (event->type() == QEvent::ToolTip) {
            // The check box and the session chip tell what they do; the rest
            // of a row shows its own tooltip.
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = m_outline->indexAt(help->pos());
            if (const std::optional<ChangesRow> row = m_model->row(index.row());
                row && row->kind == ChangesRow::Kind::change) {
                // The same rectangle and font that clicked() uses, so the tooltip describes
                // exactly the part a click would hit.
                const auto part =
                    ChangesRowDelegate::partAt(*row, m_outline->visualRect(index), help->pos(), m_outline->font());
                if (part == ChangesRowDelegate::Part::checkBox || part == ChangesRowDelegate::Part::chip) {
                    QToolTip::showText(help->globalPos(),
                                       part == ChangesRowDelegate::Part::chip ? QStringLiteral("Opened by this session")
                                           : row->change.staged              ? QStringLiteral("Don't include in the commit")
                                                                             : QStringLiteral("Include in the commit"),
                                       m_outline->viewport());
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Maps a click to a part of a row and carries out its action. Blank space has no row and is
// ignored.
void ChangesPage::clicked(const QPoint& position)
{
    const QModelIndex index = m_outline->indexAt(position);
    const std::optional<ChangesRow> found = m_model->row(index.row());
    if (!found)
        return;
    const ChangesRow row = *found;
    const auto part = ChangesRowDelegate::partAt(row, m_outline->visualRect(index), position, m_outline->font());
    // Blocks only the actions that stage or unstage. Folding, selecting a file, opening a session
    // and dismissing an error still work while git runs.
    const bool busy = m_busy.contains(row.checkoutPath);
    switch (part) {
    case ChangesRowDelegate::Part::none:
        return;
    case ChangesRowDelegate::Part::row:
        if (row.kind == ChangesRow::Kind::checkout)
            toggle(row.checkoutPath);
        else if (row.kind == ChangesRow::Kind::change)
            select(row.checkoutPath, row.change);
        return;
    case ChangesRowDelegate::Part::checkBox:
        if (busy)
            return;
        // A tick means the entry is staged, so clicking it takes the entry out of the commit, and
        // clicking an empty box puts it in.
        if (row.change.staged)
            unstage({row.change}, row.checkoutPath);
        else
            stage({row.change}, row.checkoutPath);
        return;
    case ChangesRowDelegate::Part::chip:
        // The chip leads to the session and leaves the file selection as it is.
        if (row.attribution && m_context.onOpenSession)
            m_context.onOpenSession(row.attribution->sessionId);
        return;
    case ChangesRowDelegate::Part::action: {
        if (busy)
            return;
        // A copy, so the lists handed on don't depend on m_facts staying unchanged during the
        // call.
        const WorkingTreeStatus status = m_facts.statuses.value(row.checkoutPath);
        if (row.stagedSection) {
            unstage(status.staged, row.checkoutPath);
            return;
        }
        // Check all leaves conflicts out: each is ticked on its own, once resolved.
        QList<ChangeEntry> changes;
        // With 5 unstaged files of which 2 are conflicted, 3 are staged and the conflicts stay in
        // the list.
        for (const ChangeEntry& change : status.unstaged)
            if (change.kind != ChangeKind::conflicted)
                changes.append(change);
        stage(changes, row.checkoutPath);
        return;
    }
    case ChangesRowDelegate::Part::dismiss:
        dismissError(row.checkoutPath);
        return;
    }
}

// Only file rows have a menu. It works on the row under the pointer, which need not be the
// selected one.
void ChangesPage::contextMenu(const QPoint& position)
{
    const QModelIndex index = m_outline->indexAt(position);
    const std::optional<ChangesRow> found = m_model->row(index.row());
    if (!found || found->kind != ChangesRow::Kind::change)
        return;
    const QString path = fullPath(found->checkoutPath, found->change.path);
    QMenu menu(this);
    // Path and callback are copied for the action: exec() runs its own event loop, and a reload
    // finishing meanwhile may replace the rows.
    const auto reveal = m_context.onReveal;
    menu.addAction(QStringLiteral("Reveal in File Manager"), this, [reveal, path] {
        if (reveal)
            reveal(path);
    });
    if (m_context.fillEditorMenu)
        m_context.fillEditorMenu(&menu, path);
    // The position is relative to the viewport, so it has to be mapped from there and not from the
    // page.
    menu.exec(m_outline->viewport()->mapToGlobal(position));
}

} // namespace orlo
