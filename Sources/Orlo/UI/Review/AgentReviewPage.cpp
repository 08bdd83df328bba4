/*
 * Shows one review finding at a time beside a ladder of them all, and takes the user's note and
 * decision on it. The walk in AgentReviewModel holds the state: actions here write to the model,
 * its walkChanged signal leads to refresh(), and refresh() redraws header, ladder, card and
 * synthesis from the walk. The page itself keeps the unsaved note, as m_draft with the finding it
 * belongs to in m_draftId, which commitDraft() must store before the ladder moves elsewhere. The
 * card's widgets are made once by makeCard() and refilled by rebuildCard(); the settled row and
 * the footer are made anew.
 */
#include "Orlo/UI/Review/AgentReviewPage.h"

#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Review/DiffExcerptView.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "Orlo/UI/Review/ReviewLadder.h"
#include "Orlo/UI/Review/ReviewSynthesis.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Review/AgentReviewModel.h"
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloShell/Review/ReviewModel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace orlo {

namespace {

using ReviewChrome::caption;
using LadderProgress::RungState;

// Only 1 takes the singular: 0 gives "0 findings" and 1 gives "1 finding".
QString findings(qsizetype n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" finding") : QStringLiteral(" findings"));
}

// A box with a rounded fill and an inside line.
class Card : public QWidget {
public:
    // The fill and line are tones of the card's palette, worked out at each
    // paint: they follow the theme.
    Card(PaletteTone::Tone fill, PaletteTone::Tone line, qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_line(std::move(line))
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // palette() is read here and not in the constructor, so both tones see the colours in
        // force at this paint.
        QPainter painter(this);
        ReviewChrome::paintCard(painter, rect(), m_radius, m_fill(palette()), m_line(palette()));
    }

private:
    PaletteTone::Tone m_fill;
    PaletteTone::Tone m_line;
    qreal m_radius;
};

// A field: its small label above its text, which it gives in *body.
QWidget* field(const QString& label, QLabel** body, QWidget* parent)
{
    // The box owns the label; the caller keeps *body only to set its text later and must not use
    // it after the box is gone.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(caption(label, 9, ChromeColours::secondary, box, QFont::Medium));
    *body = caption(QString(), 12, ChromeColours::primary, box);
    (*body)->setWordWrap(true);
    (*body)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(*body);
    return box;
}

// A widget of the card's column: a stack spaced as the card's parts.
std::pair<QWidget*, QVBoxLayout*> stack(QWidget* parent, int spacing)
{
    // The layout belongs to the widget, so a caller owns nothing more than the widget and may use
    // the column only while that lives.
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return {widget, column};
}

// Drops a widget made for one card; it may hold the button whose click led
// here, so it goes later.
void retire(QWidget*& widget)
{
    // Hiding and unparenting take the widget out of its layout at once, while deletion waits for
    // the event loop. The caller's pointer is cleared through the reference, so a second call does
    // nothing.
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

QString AgentReviewPage::anchorLabel(const QString& path, std::optional<qint64> line)
{
    return line ? path + u':' + QString::number(*line) : path;
}

// Builds the fixed frame of the page, then hooks up the callbacks, then the models. Signals are
// connected and the target retained before anything is loaded, so a change told during a load is
// not missed. The card is not made here but by the first rebuildCard() that has a finding to show.
AgentReviewPage::AgentReviewPage(AgentReviewPageContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("agentReviewPage"));
    // The page and every colour on it follow the theme: a live switch looks
    // as a page made afresh.
    ReviewChrome::standOnPageBackground(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 9, 14, 9);
    header->setSpacing(8);
    header->addWidget(caption(QStringLiteral("Agent review"), 12, ChromeColours::primary, this, QFont::DemiBold));
    header->addWidget(caption(m_context.target.branch, 11, ChromeColours::secondary, this, QFont::Normal, true));
    header->addStretch(1);
    m_progressSpinner = new ReviewSpinner(11, this);
    header->addWidget(m_progressSpinner);
    m_progress = caption(QString(), 11, ChromeColours::secondary, this);
    m_progress->setObjectName(QStringLiteral("walkProgress"));
    header->addWidget(m_progress);
    m_unreadable = caption(QString(), 11, PaletteTone::constant(ChromeColours::red()), this);
    m_unreadable->setObjectName(QStringLiteral("unreadableLines"));
    m_unreadable->setToolTip(QStringLiteral("Lines this build could not parse. They are counted, never dropped."));
    header->addWidget(m_unreadable);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closePage"));
    close->setFlat(true);
    close->setFont(ReviewChrome::font(font(), 11));
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_context.onClose)
            m_context.onClose();
    });
    header->addWidget(close);
    column->addLayout(header);
    m_error = caption(QString(), 11, PaletteTone::constant(ChromeColours::red()), this);
    m_error->setObjectName(QStringLiteral("pageError"));
    m_error->setContentsMargins(14, 0, 14, 6);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    // The order of adding matters: refresh() picks by index, 0 for the empty state and 1 for the
    // scrolled card.
    m_main = new QStackedWidget(this);
    auto* empty = new QWidget(m_main);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    m_emptySpinner = new ReviewSpinner(12, empty);
    emptyColumn->addWidget(m_emptySpinner, 0, Qt::AlignCenter);
    m_emptyTitle = caption(QStringLiteral("Nothing to walk"), 12, ChromeColours::secondary, empty, QFont::Medium);
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignCenter);
    m_emptyText = caption(QString(), 11, ChromeColours::secondary, empty);
    m_emptyText->setObjectName(QStringLiteral("emptyState"));
    emptyColumn->addWidget(m_emptyText, 0, Qt::AlignCenter);
    emptyColumn->addStretch(1);
    m_main->addWidget(empty);

    auto* scroll = new QScrollArea(m_main);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ReviewChrome::paintScrollBarInBands(scroll->verticalScrollBar());
    // Made without a parent, as the scroll area takes ownership in setWidget() below.
    m_cardHolder = new QWidget;
    m_cardColumn = new QVBoxLayout(m_cardHolder);
    m_cardColumn->setContentsMargins(16, 16, 16, 16);
    m_cardColumn->setSpacing(14);
    m_synthesis = new ReviewSynthesis(m_cardHolder);
    // The synthesis and the stretch stay last in this column; makeCard() and rebuildCard() insert
    // the card's parts above them.
    m_cardColumn->addWidget(m_synthesis);
    m_cardColumn->addStretch(1);
    scroll->setWidget(m_cardHolder);
    m_main->addWidget(scroll);
    body->addWidget(m_main, 1);
    auto* vline = new QFrame(this);
    vline->setFrameShape(QFrame::VLine);
    vline->setFrameShadow(QFrame::Plain);
    vline->setForegroundRole(QPalette::Mid);
    body->addWidget(vline);
    m_ladder = new ReviewLadder(this);
    body->addWidget(m_ladder);
    column->addLayout(body, 1);

    // The draft is stored first, while m_draftId still names the finding being left. The redraw
    // comes through walkChanged, and settleLayouts() then lays out the result before it is
    // painted.
    m_ladder->onSelect = [this](const QString& id) {
        commitDraft();
        if (m_context.model)
            m_context.model->setCurrentId(m_context.target, id);
        settleLayouts();
    };
    // What is typed but not yet stored goes into the walk before the run starts, so the note is
    // there for it.
    m_synthesis->onRun = [this] {
        commitDraft();
        if (m_context.model)
            m_context.model->startSynthesis(m_context.target, m_context.agentId, m_context.configDir, m_context.modelId);
    };
    m_synthesis->onCopy = [this](const QString& text) {
        if (m_context.onCopy)
            m_context.onCopy(text);
    };
    // The answer tells the synthesis whether the text was added. A success also empties and hides
    // the error line, whatever message stood there; without a handler nothing is touched and the
    // answer is false.
    m_synthesis->onAddAsNext = [this](const QString& text) {
        if (!m_context.onAddAsNext)
            return false;
        const Status added = m_context.onAddAsNext(text);
        PlainText::setText(m_error, added ? QString() : QStringLiteral("Couldn't add it to Next: ") + added.reason());
        m_error->setVisible(!added);
        return added.ok();
    };
    m_synthesis->onDispatch = [this](const QString& text) {
        if (m_context.onDispatch)
            m_context.onDispatch(text);
    };
    // Qt treats Return and the keypad's Enter as two keys, so each needs its own shortcut. The
    // context limits both to when the focus is on this page or something inside it.
    auto* commandReturn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    commandReturn->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commandReturn, &QShortcut::activated, this, &AgentReviewPage::pressCommandReturn);
    auto* commandEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    commandEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commandEnter, &QShortcut::activated, this, &AgentReviewPage::pressCommandReturn);

    if (m_context.model) {
        // The model tells of any target's walk, so others are filtered out. While settle() holds
        // m_holdRefresh the signal is dropped, and settle() redraws by itself afterwards.
        connect(m_context.model, &AgentReviewModel::walkChanged, this, [this](const ReviewTarget& target) {
            if (target == m_context.target && !m_holdRefresh)
                refresh();
        });
        // Each retain is matched by one release, in setTarget() for a target left behind or in the
        // destructor for the last one.
        m_context.model->retain(m_context.target);
    }
    if (m_context.reviews) {
        // The changed files reach the walk as its known paths; this handler does not redraw the
        // page, which waits for the model's own signal.
        connect(m_context.reviews, &ReviewModel::stateChanged, this, [this](const ReviewTarget& target) {
            if (target == m_context.target && m_context.model)
                m_context.model->setKnownPaths(m_context.target, knownPaths());
        });
        m_context.reviews->retain(m_context.target);
        // Without a preferences store the diff is asked for side by side.
        m_context.reviews->load(m_context.target, false,
                                m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
    }
    if (m_context.model) {
        m_context.model->load(m_context.target);
        // Hands over the paths the review state has at this moment, which may be none yet; the
        // stateChanged handler sends them again when the files change.
        m_context.model->setKnownPaths(m_context.target, knownPaths());
    }
    // Drawn once without waiting for a signal, so the page has its contents even when there is no
    // model.
    refresh();
}

AgentReviewPage::~AgentReviewPage()
{
    // Gives back the retain on the current target, which after a setTarget() is the new one and
    // not the one the page was made with.
    if (m_context.model)
        m_context.model->release(m_context.target);
    if (m_context.reviews)
        m_context.reviews->release(m_context.target);
}

// Moves the page to another review without building it anew. The same target is a no-op, which
// keeps the card and the text being typed.
void AgentReviewPage::setTarget(const ReviewTarget& target)
{
    if (target == m_context.target)
        return;
    const ReviewTarget old = m_context.target;
    // Set before the models are called, since the signal handlers compare against it and would
    // otherwise drop news of the new target.
    m_context.target = target;
    if (m_context.model) {
        // The new target is retained before the old one is released, so that the page holds one at
        // every moment.
        m_context.model->retain(target);
        m_context.model->release(old);
        m_context.model->load(target);
    }
    if (m_context.reviews) {
        m_context.reviews->retain(target);
        m_context.reviews->release(old);
        m_context.reviews->load(target, false,
                                m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
    }
    if (m_context.model)
        m_context.model->setKnownPaths(target, knownPaths());
    // Both marks are forgotten so that nothing of the old review passes for current: refresh()
    // loads the draft when the new walk has a current finding, even under an equal id, and
    // rebuildCard() fills the card even if its key comes out equal.
    m_shownCurrentId.reset();
    m_cardKey.clear();
    refresh();
}

// Empty when there is no review model or its state lists no files yet; a path listed twice counts
// once.
QSet<QString> AgentReviewPage::knownPaths() const
{
    QSet<QString> paths;
    if (m_context.reviews) {
        for (const DiffFile& file : m_context.reviews->state(m_context.target).files)
            paths.insert(file.path);
    }
    return paths;
}

QString AgentReviewPage::progressText() const
{
    // Empty while a pass is being read and only the spinner shows.
    return m_progress->text();
}

QString AgentReviewPage::unreadableText() const
{
    // Visibility is asked relative to the page, so the answer is right also while the page itself
    // is not on screen.
    return m_unreadable->isVisibleTo(this) ? m_unreadable->text() : QString();
}

QString AgentReviewPage::errorText() const
{
    // Asked relative to the page as in unreadableText(); a message left in the hidden label does
    // not count.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

// Redraws everything from the walk and may be called at any time, as often as wanted. The order
// counts: the draft is loaded for a new current finding before rebuildCard() decides which text to
// put in the editor.
void AgentReviewPage::refresh()
{
    // A static empty walk lets w be a reference whether or not there is a model, so the code below
    // needs no second path.
    static const AgentReviewWalk none;
    const AgentReviewWalk& w = m_context.model ? m_context.model->walk(m_context.target) : none;

    // Header progress.
    PaletteTone::Tone progressTone = ChromeColours::secondary;
    // Hidden first; just the two states in progress, reading and running, show it again.
    m_progressSpinner->setVisible(false);
    if (!w.stream && w.isReading) {
        m_progressSpinner->setVisible(true);
        m_progress->clear();
    } else if (!w.stream) {
        m_progress->setText(QStringLiteral("No pass to read"));
    } else {
        // With 3 findings, a running pass reads "Reviewing… 3 findings so far", a finished one "3
        // findings", and an abandoned one names the stop first and turns orange.
        const qsizetype n = w.stream->findings.size();
        switch (w.stream->completion) {
        case FindingStream::Completion::running:
            m_progressSpinner->setVisible(true);
            m_progress->setText(QStringLiteral("Reviewing\u2026 ") + findings(n) + QStringLiteral(" so far"));
            break;
        case FindingStream::Completion::finished:
            m_progress->setText(findings(n));
            break;
        case FindingStream::Completion::abandoned:
            m_progress->setText(QStringLiteral("Stopped before finishing \u00b7 ") + findings(n));
            progressTone = PaletteTone::constant(ChromeColours::orange());
            break;
        }
    }
    // Set on every refresh, so the orange of an abandoned pass goes when another state follows.
    ReviewChrome::setTextColour(m_progress, progressTone);
    const int unreadable = w.stream ? w.stream->unreadableLines : 0;
    m_unreadable->setVisible(unreadable >= 1);
    m_unreadable->setText(QStringLiteral("\u00b7 ") + QString::number(unreadable)
                          + (unreadable == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"))
                          + QStringLiteral(" unreadable"));

    // A note the store refused is taken back from the walk: the page says why.
    if (w.writeFailure != m_shownWriteFailure) {
        // Remembered so that the error line is touched only when the failure changes. A refresh
        // for some other reason thus leaves a message from onAddAsNext standing, and a failure
        // that has gone hides the line.
        m_shownWriteFailure = w.writeFailure;
        if (const auto& failed = w.writeFailure) {
            PlainText::setText(m_error, (failed->note.disposition ? QStringLiteral("The decision was not recorded: ")
                                                                  : QStringLiteral("The note was not recorded: "))
                                            + failed->reason);
        }
        m_error->setVisible(w.writeFailure.has_value());
    }

    // The rungs and what follows from them, reckoned once for this redraw.
    const AgentReviewWalk::Overview overview = w.overview();
    m_ladder->setRungs(overview.rungs, w.knownPaths);

    // The draft follows the current finding, whatever moved it.
    if (w.currentId != m_shownCurrentId) {
        // While the id stays the same, refreshes leave the draft alone, so news from the model
        // cannot overwrite what is being typed.
        m_shownCurrentId = w.currentId;
        loadDraft();
    }

    // With no finding to show, the page turns to the empty state and says why. The two extras are
    // hidden first, and each case below shows the one it needs.
    if (!overview.current) {
        m_main->setCurrentIndex(0);
        m_emptySpinner->hide();
        m_emptyTitle->hide();
        if (!w.stream && w.isReading) {
            m_emptySpinner->show();
            m_emptyText->clear();
        } else if (!w.stream) {
            m_emptyText->setText(QStringLiteral("No pass has been run for this branch yet."));
        } else if (w.stream->completion == FindingStream::Completion::running) {
            m_emptySpinner->show();
            m_emptyText->setText(QStringLiteral("Waiting for the first finding\u2026"));
        } else {
            m_emptyTitle->show();
            m_emptyText->setText(QStringLiteral("The reviewer read the change and had nothing to report."));
        }
        // The card and the synthesis keep their old contents here; they are out of sight on the
        // other page of the stack.
        return;
    }
    m_main->setCurrentIndex(1);
    // Comes after the draft was loaded above, since an undecided card shows the draft when it
    // belongs to this finding.
    rebuildCard(overview);
    m_synthesis->setState(SynthesisState::resolve(w.stream, w.synthesisRun, overview.undecidedCount));
}

void AgentReviewPage::settleLayouts()
{
    // A widget's new size reaches the layout above it one turn of the event
    // loop later, and the window is painted at each turn: the card of the
    // finding a decision or a move shows, sized from its excerpt's lines up
    // to the page's column, was laid out and painted several times over.
    // Laid out here to the top first, it is painted once. (The opening page
    // is laid out over several turns, none of them long.)
    if (!isVisible())
        return;
    // Each pass delivers the layout requests waiting now, and handling them may post new ones for
    // the parents. One pass therefore climbs about one level, and layoutDepth must be large enough
    // to reach the top from the excerpt.
    for (int level = 0; level < layoutDepth; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Fills the card for the current finding, or leaves it alone when nothing it shows has changed.
// overview.current must be set; refresh() returns earlier when it is not.
void AgentReviewPage::rebuildCard(const AgentReviewWalk::Overview& overview)
{
    const LadderProgress::Rung rung = *overview.current;
    const ReviewFinding& f = rung.finding();
    // The rung's state is its finding's decision.
    std::optional<FindingDisposition> decided;
    // Any other state leaves decided empty, which below means the editor and its buttons are
    // shown.
    if (rung.state == RungState::worklisted)
        decided = FindingDisposition::worklist;
    else if (rung.state == RungState::dismissed)
        decided = FindingDisposition::dismissed;
    const QString note = m_context.model->note(m_context.target, f.id);
    // These files feed both the key and the excerpt; without a review model the list is empty and
    // the zoom has only that to go by.
    const QList<DiffFile> files = m_context.reviews ? m_context.reviews->state(m_context.target).files : QList<DiffFile>{};
    // Shown anew only when what the card shows changed, so typing keeps its place.
    const QString key = QStringList{f.id, f.whatIFound, QString::number(int(rung.state)),
                                    decided ? QString::number(int(*decided)) : QString(), note,
                                    overview.nextUndecided.value_or(QString()), QString::number(overview.isWalkComplete),
                                    QString::number(files.size()), QString::number(qHash(files.isEmpty() ? QString() : files.first().path))}
                            .join(QChar(0x1));
    // The draft is not part of the key, so typing alone never rebuilds the card. Whatever else the
    // card comes to show must join the key, or a change of it would not appear. The files enter by
    // their count and the first path.
    if (key == m_cardKey && m_card)
        return;
    m_cardKey = key;
    // The keyboard stays on the walk: what the old card held goes to the new one.
    QWidget* focused = QApplication::focusWidget();
    // Asked before anything changes, because hiding or retiring the focused widget takes the focus
    // from it. The excerpt and the lower part are tested on their own, as they stand beside m_card
    // and not inside it.
    const bool heldFocus = focused && ((m_card && m_card->isAncestorOf(focused)) || (m_excerpt && m_excerpt->isAncestorOf(focused))
                                       || (m_cardRest && m_cardRest->isAncestorOf(focused)));
    if (!m_card)
        makeCard();
    // Set before the editor is filled: the typing handler and the two decision buttons read it to
    // know which finding they act on.
    m_cardFindingId = f.id;

    // The claim.
    m_priority->setPriority(f.priority);
    m_confidence->setValue(f.confidence);
    PlainText::setLine(m_anchor, anchorLabel(f.path, f.line));
    PlainText::setText(m_claim, f.whatIFound);

    // The zoom.
    const DiffExcerptView::Zoom zoom = DiffExcerptView::zoom(files, f.path, f.line);
    // The zoom gives either rows to show or a message saying why there are none, and the excerpt
    // and the message box below take turns accordingly.
    if (zoom.rows) {
        if (m_excerpt) {
            // The same view is refilled for each finding; without rows it is hidden and kept for
            // the next one that has some.
            m_excerpt->setRows(*zoom.rows);
            m_excerpt->show();
        } else {
            m_excerpt = new DiffExcerptView(*zoom.rows, m_cardHolder);
            // The most rows a finding's excerpt shows, made now rather than
            // at the decision that first needs them.
            m_excerpt->reserveRows(2 * DiffZoom::defaultContext + 1);
            // Put right after m_card, which moves m_cardRest one place down, so the excerpt stands
            // between claim and reasoning.
            m_cardColumn->insertWidget(m_cardColumn->indexOf(m_card) + 1, m_excerpt);
        }
    } else if (m_excerpt) {
        m_excerpt->hide();
    }
    if (!zoom.rows)
        PlainText::setText(m_zoomMessage, zoom.message);
    // Shown exactly when the zoom has no rows, so the card has either the excerpt or the message.
    m_zoomBox->setVisible(!zoom.rows);

    // The reasoning.
    PlainText::setText(m_why, f.whyItMatters);
    PlainText::setText(m_trigger, f.triggerAndEffect);
    if (f.suggestedFix)
        PlainText::setText(m_fixText, *f.suggestedFix);
    // A finding without a suggestion hides the whole box; the text of an earlier finding may stay
    // in it unseen.
    m_fix->setVisible(f.suggestedFix.has_value());

    // The decision.
    retire(m_settled);
    // The button was a child of the row just retired, and retire() clears only the pointer it was
    // given.
    m_next = nullptr;
    m_undecided->setVisible(!decided);
    if (!decided) {
        // These three point at the lasting widgets only while the finding is undecided. Being null
        // tells loadDraft(), eventFilter() and pressCommandReturn() that the card shows a settled
        // finding.
        m_editor = m_noteEditor;
        m_keep = m_keepButton;
        m_dismiss = m_dismissButton;
        // A draft of this very finding wins over the stored note, so unsaved words survive a
        // rebuild, such as one caused by newly loaded files.
        const QString shown = m_draftId == f.id ? m_draft : note;
        // An equal text is not set again, since that would throw the cursor back to the start. The
        // blocker keeps the typing handler from taking a filled-in text for the user's.
        if (m_editor->toPlainText() != shown) {
            const QSignalBlocker quiet(m_editor);
            m_editor->setPlainText(shown);
        }
        // The blocked signal would have done this, so the draft is brought in line with the editor
        // by hand before the Dismiss button is judged by it.
        m_draft = m_editor->toPlainText();
        refreshDismiss();
    } else {
        m_editor = nullptr;
        m_keep = m_dismiss = nullptr;
        // Runs after the old row was retired above, so only one settled row stands in the decision
        // box.
        makeSettled(*decided, note, overview.nextUndecided.has_value());
    }

    // Taken away at each rebuild and made again only for a complete walk, so it vanishes when a
    // decision is reopened.
    retire(m_footer);
    if (overview.isWalkComplete) {
        m_footer = new QWidget(m_cardRest);
        auto* foot = new QHBoxLayout(m_footer);
        foot->setContentsMargins(0, 0, 0, 0);
        foot->setSpacing(5);
        const QColor blue = StateDot::colour(NotchChipState::Tint::done);
        foot->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 11, blue, m_footer));
        auto* all = caption(QStringLiteral("Every finding settled"), 11, PaletteTone::constant(blue), m_footer);
        all->setObjectName(QStringLiteral("walkComplete"));
        foot->addWidget(all);
        foot->addStretch(1);
        m_cardRest->layout()->addWidget(m_footer);
    }
    // Done last, when the new parts exist: the editor on an undecided card, else "Next undecided",
    // else the page itself, so that keys still reach the walk.
    if (heldFocus) {
        if (m_editor)
            m_editor->setFocus(Qt::OtherFocusReason);
        else if (m_next)
            m_next->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
}

// Makes the card's lasting widgets, with empty texts and neutral values that rebuildCard()
// replaces. It must run once only, before any part of the card is filled, and it leaves the
// excerpt to be made when first needed.
void AgentReviewPage::makeCard()
{
    // The card's parts stand in the page's column, 14 apart as in one card:
    // the claim (or why there is no excerpt) above the excerpt, the rest below.
    QVBoxLayout* column = nullptr;
    std::tie(m_card, column) = stack(m_cardHolder, 14);

    // The claim.
    auto [claim, claimColumn] = stack(m_card, 7);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    // The priority here and the 0 below are mere starting values; rebuildCard() sets both before
    // the card is first shown.
    m_priority = new PriorityChip(FindingPriority::couldFix, claim);
    chips->addWidget(m_priority);
    m_confidence = new ConfidenceMeter(0, true, claim);
    chips->addWidget(m_confidence);
    chips->addStretch(1);
    m_anchor = caption(QString(), 10.5, ChromeColours::secondary, claim, QFont::Normal, true);
    m_anchor->setObjectName(QStringLiteral("anchorLabel"));
    chips->addWidget(m_anchor);
    claimColumn->addLayout(chips);
    m_claim = caption(QString(), 15, ChromeColours::primary, claim, QFont::Medium);
    m_claim->setObjectName(QStringLiteral("claim"));
    m_claim->setWordWrap(true);
    m_claim->setTextInteractionFlags(Qt::TextSelectableByMouse);
    claimColumn->addWidget(m_claim);
    column->addWidget(claim);

    // Why there is no excerpt.
    m_zoomBox = new Card([](const QPalette& p) { return ReviewChrome::secondaryAt(p, 0.07); },
                         PaletteTone::constant(Qt::transparent), 5, m_card);
    auto* boxRow = new QVBoxLayout(m_zoomBox);
    boxRow->setContentsMargins(10, 10, 10, 10);
    m_zoomMessage = caption(QString(), 11, ChromeColours::secondary, m_zoomBox);
    m_zoomMessage->setObjectName(QStringLiteral("zoomMessage"));
    m_zoomMessage->setWordWrap(true);
    boxRow->addWidget(m_zoomMessage);
    column->addWidget(m_zoomBox);

    // The reasoning.
    std::tie(m_cardRest, column) = stack(m_cardHolder, 14);
    auto [prose, proseColumn] = stack(m_cardRest, 10);
    // field() stores the body label in m_why, and likewise in m_trigger below, for rebuildCard()
    // to fill.
    proseColumn->addWidget(field(QStringLiteral("Why it matters"), &m_why, prose));
    proseColumn->addWidget(field(QStringLiteral("Trigger and effect"), &m_trigger, prose));
    m_fix = new Card([](const QPalette& p) { return ReviewChrome::secondaryAt(p, 0.06); },
                     PaletteTone::constant(Qt::transparent), 5, prose);
    m_fix->setObjectName(QStringLiteral("suggestedFix"));
    auto* fixColumn = new QVBoxLayout(m_fix);
    fixColumn->setContentsMargins(10, 10, 10, 10);
    fixColumn->setSpacing(3);
    fixColumn->addWidget(caption(QStringLiteral("Suggested fix"), 9, ChromeColours::secondary, m_fix, QFont::Medium));
    m_fixText = caption(QString(), 11, ChromeColours::secondary, m_fix);
    m_fixText->setWordWrap(true);
    m_fixText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fixColumn->addWidget(m_fixText);
    proseColumn->addWidget(m_fix);
    // By now column is that of m_cardRest, reassigned above, so the prose and the decision land
    // below the excerpt.
    column->addWidget(prose);

    // The decision: the note and its buttons while undecided.
    auto* decision = new Card(ReviewChrome::cardFill, ReviewChrome::hairline, 8, m_cardRest);
    decision->setObjectName(QStringLiteral("decision"));
    // Holds two alternatives: m_undecided, which is hidden and shown, and the m_settled row that
    // makeSettled() appends for a decided finding.
    m_decisionColumn = new QVBoxLayout(decision);
    m_decisionColumn->setContentsMargins(12, 12, 12, 12);
    m_decisionColumn->setSpacing(10);
    QVBoxLayout* undecidedColumn = nullptr;
    std::tie(m_undecided, undecidedColumn) = stack(decision, 10);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(4);
    auto* yours = caption(QStringLiteral("YOUR NOTE"), 9, ChromeColours::secondary, m_undecided, QFont::DemiBold);
    QFont spaced = yours->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    yours->setFont(spaced);
    captionRow->addWidget(yours);
    captionRow->addWidget(caption(QStringLiteral("\u2014 required to dismiss, optional otherwise"), 9, ChromeColours::tertiary,
                                  m_undecided));
    captionRow->addStretch(1);
    undecidedColumn->addLayout(captionRow);
    // One editor serves all findings, so its text has to be swapped whenever the card changes to
    // another one.
    m_noteEditor = new QPlainTextEdit(m_undecided);
    m_noteEditor->setObjectName(QStringLiteral("noteEditor"));
    m_noteEditor->installEventFilter(this);
    m_noteEditor->setFont(ReviewChrome::font(font(), 12));
    m_noteEditor->setFixedHeight(76);
    QPlainTextEdit* editor = m_noteEditor;
    PaletteTone::keep(editor, [editor](const QPalette& inherited) {
        // The colours are written with their alpha, as #AARRGGBB; the shorter form would lose the
        // transparency of a tint.
        const QString sheet = QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 5px; padding: 6px; }")
                                  .arg(ReviewChrome::wellFill().name(QColor::HexArgb),
                                       ReviewChrome::hairline(inherited).name(QColor::HexArgb));
        // A sheet set again would be applied again, and tell of a change.
        if (editor->styleSheet() != sheet)
            editor->setStyleSheet(sheet);
    });
    undecidedColumn->addWidget(m_noteEditor);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_keepButton = new QPushButton(QStringLiteral("Add to worklist"), m_undecided);
    m_keepButton->setObjectName(QStringLiteral("addToWorklist"));
    m_keepButton->setToolTip(QStringLiteral("Carry it forward. The reconciliation turns it into work."));
    m_dismissButton = new QPushButton(QStringLiteral("Dismiss"), m_undecided);
    m_dismissButton->setObjectName(QStringLiteral("dismiss"));
    controls->addWidget(m_keepButton);
    controls->addWidget(m_dismissButton);
    controls->addStretch(1);
    controls->addWidget(caption(QStringLiteral("Ctrl+\u21a9 to add and advance"), 9, ChromeColours::secondary, m_undecided));
    undecidedColumn->addLayout(controls);
    m_decisionColumn->addWidget(m_undecided);
    // Both places that fill the editor block its signals, so a text they put in does not arrive
    // here. An edit marks the draft as belonging to the finding on the card, which is what
    // commitDraft() goes by.
    connect(m_noteEditor, &QPlainTextEdit::textChanged, this, [this] {
        m_draft = m_noteEditor->toPlainText();
        m_draftId = m_cardFindingId;
        refreshDismiss();
    });
    // The id is read at the click and not captured, as these buttons stay while the card moves
    // from finding to finding.
    connect(m_keepButton, &QPushButton::clicked, this, [this] { settle(FindingDisposition::worklist, m_cardFindingId); });
    connect(m_dismissButton, &QPushButton::clicked, this, [this] { settle(FindingDisposition::dismissed, m_cardFindingId); });
    column->addWidget(decision);

    // Card first, the rest second, both above the synthesis and the stretch already in the column.
    m_cardColumn->insertWidget(0, m_card);
    m_cardColumn->insertWidget(1, m_cardRest);
}

// Makes the row that stands in for the editor once a finding is decided: its state, a way back
// and, if there is one, a way on. It needs makeCard() to have run, since it finds the decision box
// through m_undecided.
void AgentReviewPage::makeSettled(FindingDisposition decided, const QString& note, bool hasNextUndecided)
{
    QVBoxLayout* column = nullptr;
    QWidget* decision = m_undecided->parentWidget();
    std::tie(m_settled, column) = stack(decision, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(7);
    const RungState state = decided == FindingDisposition::worklist ? RungState::worklisted : RungState::dismissed;
    row->addWidget(new SymbolLabel(ReviewLadder::stateSymbol(state), 12,
                                   [state](const QPalette& p) { return ReviewLadder::stateColour(state, p); }, m_settled));
    auto* settled = caption(decided == FindingDisposition::worklist ? QStringLiteral("On the worklist") : QStringLiteral("Dismissed"), 12,
                            ChromeColours::primary, m_settled, QFont::DemiBold);
    settled->setObjectName(QStringLiteral("settledState"));
    row->addWidget(settled);
    row->addStretch(1);
    auto* change = new QPushButton(QStringLiteral("Change"), m_settled);
    change->setObjectName(QStringLiteral("change"));
    change->setFlat(true);
    change->setFont(ReviewChrome::font(font(), 11));
    row->addWidget(change);
    // Copied for the handler, as this row is made for one finding and keeps acting on that one.
    const QString findingId = m_cardFindingId;
    connect(change, &QPushButton::clicked, this, [this, findingId] {
        if (!m_context.model)
            return;
        // Writes the stored note back without a disposition: the decision is withdrawn and the
        // reason stays, ready to be edited.
        m_context.model->write(m_context.target, m_context.model->note(m_context.target, findingId), std::nullopt, findingId);
        // The current finding has not changed, so refresh() would not load the draft by itself.
        // With the key cleared as well, the card is filled again and shows the editor with the
        // kept note.
        loadDraft();
        m_cardKey.clear();
        refresh();
        settleLayouts();
    });
    // Without another undecided finding m_next stays null, and Ctrl+Return then does nothing on
    // this card.
    if (hasNextUndecided) {
        m_next = new QPushButton(QStringLiteral("Next undecided"), m_settled);
        m_next->setObjectName(QStringLiteral("nextUndecided"));
        row->addWidget(m_next);
        connect(m_next, &QPushButton::clicked, this, [this] {
            if (!m_context.model)
                return;
            // Asked again at the click, since the walk may have changed since the row was made; if
            // nothing is left undecided the page stays where it is.
            if (const auto next = m_context.model->walk(m_context.target).nextUndecided())
                m_context.model->setCurrentId(m_context.target, next);
            settleLayouts();
        });
    }
    column->addLayout(row);
    // A note of nothing but spaces or line breaks gets no label, though one with words is shown
    // just as written.
    if (!text::trimmedWhitespaceAndNewlines(note).isEmpty()) {
        auto* said = caption(note, 12, ChromeColours::secondary, m_settled);
        said->setObjectName(QStringLiteral("settledNote"));
        said->setWordWrap(true);
        said->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(said);
    }
    m_decisionColumn->addWidget(m_settled);
}

// Runs after each edit and each filling of an undecided card, so the button and its tip always
// match the draft. It asks the same isRecordable() that settle() checks again.
void AgentReviewPage::refreshDismiss()
{
    const bool can = isRecordable(FindingDisposition::dismissed, m_draft);
    m_dismissButton->setEnabled(can);
    m_dismissButton->setToolTip(can ? QStringLiteral("Drop it. The reconciliation leaves it out.")
                                    : QStringLiteral("Say why first \u2014 a dismissal with no reason cannot be revisited."));
}

// Records the draft as the note together with the decision, then moves on. If the draft does not
// suffice for this decision, nothing is written and the card stays.
void AgentReviewPage::settle(FindingDisposition disposition, const QString& findingId)
{
    if (!m_context.model || !isRecordable(disposition, m_draft))
        return;
    {
        // The page is drawn once, on the next finding, not first on this one
        // decided.
        const QScopedValueRollback hold(m_holdRefresh, true);
        m_context.model->write(m_context.target, m_draft, disposition, findingId);
        // The walk is read after the write, so the answer takes the new decision into account.
        // With none left, the current finding stays and is drawn as settled.
        if (const auto next = m_context.model->walk(m_context.target).nextUndecided())
            m_context.model->setCurrentId(m_context.target, next);
    }
    // Needed because signals that came during the hold were dropped; by now the rollback has ended
    // it, also if the block was left early.
    refresh();
    settleLayouts();
}

// Stores the typed note without deciding anything. It goes by m_draftId and not by the card, so it
// must run before the current finding moves and the draft is replaced.
void AgentReviewPage::commitDraft()
{
    if (!m_draftId || !m_context.model)
        return;
    const AgentReviewWalk& w = m_context.model->walk(m_context.target);
    // A decided finding is left out because a write without a disposition would undo its decision,
    // as "Change" does on purpose. An unchanged text is not written again.
    if (!LadderProgress::decision(*m_draftId, w.notes) && m_draft != m_context.model->note(m_context.target, *m_draftId))
        m_context.model->write(m_context.target, m_draft, std::nullopt, *m_draftId);
}

// Replaces the draft with the stored note of the current finding, or with nothing when there is
// none. Unsaved text is lost here, so callers that want it kept call commitDraft() first.
void AgentReviewPage::loadDraft()
{
    const std::optional<QString> id = m_context.model ? m_context.model->walk(m_context.target).currentId : std::nullopt;
    m_draft = id ? m_context.model->note(m_context.target, *id) : QString();
    m_draftId = id;
    // On a settled card there is no editor to fill; rebuildCard() puts the draft in when it next
    // shows one.
    if (m_editor) {
        // Without the blocker the typing handler would run and set m_draftId to m_cardFindingId,
        // which during refresh() can still be the finding just left, since the card is rebuilt
        // later.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_draft);
    }
}

bool AgentReviewPage::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Return reaches the page also while the note editor has the focus.
    if (watched == m_editor && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries a modifier of its own, which is masked out. Control must then
        // be the only one left: Ctrl+Shift+Return goes on to the editor.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            // The editor takes the key itself, so the page's shortcut stays quiet.
            event->accept();
            // Qt sends ShortcutOverride first, and accepting it makes the key arrive as an
            // ordinary press. Acting on the press alone keeps one stroke from settling two
            // findings.
            if (event->type() == QEvent::KeyPress)
                pressCommandReturn();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// One key for going forward: it adds an undecided finding to the worklist, and on a settled one
// moves to the next undecided.
void AgentReviewPage::pressCommandReturn()
{
    // The two are never on one card.
    if (m_keep) {
        // Goes through the button, so the key takes the same path as the mouse and does nothing
        // while the button is disabled.
        m_keep->click();
        return;
    }
    // Null on a settled card with nothing left to decide, and before any card was made.
    if (m_next)
        m_next->click();
}

} // namespace orlo
