/*
 * Builds the page for reviewing one target and keeps it in step with the review model. The
 * constructor makes the widgets once and wires them; from then on refresh() reads the model's
 * state for the current target and writes it into the header, the diff area and the footer. Clicks
 * mostly go the other way, to the model, whose signals lead back to refresh(). The page retains
 * its target in the model for as long as it shows it, so a change of target and the destructor
 * must keep retain and release in balance. Accepting runs from accept() through an optional
 * confirmation to submit(), which may close the page.
 */
#include "Orlo/UI/Review/ReviewPage.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "Orlo/UI/Review/ReviewRail.h"
#include "Orlo/UI/Review/SecondOpinionControl.h"
#include "OrloCore/Review/ReviewSizeLabel.h"
#include "OrloCore/Review/ReviewVerdictOffer.h"
#include "OrloSessionUI/Pages/ReviewHTML.h"
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in its foreground role, so this gives the line the palette's Mid
    // instead of the text colour.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* label(const QString& text, qreal points, QWidget* parent, bool monospaced = false)
{
    QLabel* l = PlainText::label(text, parent);
    l->setFont(ReviewChrome::font(l->font(), points, QFont::Normal, monospaced));
    return l;
}

// The widget's text in a tone of the palette it inherits, through theme
// switches.
void colour(QWidget* widget, const PaletteTone::Tone& tone)
{
    // Labels draw with WindowText and buttons with ButtonText; setting both lets one helper serve
    // either kind.
    PaletteTone::follow(widget, QPalette::WindowText, tone);
    PaletteTone::follow(widget, QPalette::ButtonText, tone);
}

} // namespace

QString ReviewPage::fileAnchor(qsizetype index)
{
    // The index is the file's place in the state's file list, and the anchor has to be the one
    // ReviewHTML makes for that place, or a jump finds nothing.
    return ReviewHTML::fileAnchor(index);
}

ReviewPage::ReviewPage(ReviewPageContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("reviewPage"));
    m_layoutUnsaved = new SaveFailureNotice(this);
    // The page and every colour on it follow the theme: a live switch looks
    // as a page made afresh.
    ReviewChrome::standOnPageBackground(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    header->addWidget(new SymbolLabel(QStringLiteral("checkmark.seal"), 14, ChromeColours::secondary, this));
    auto* title = new QLabel(QStringLiteral("Review"), this);
    title->setFont(ReviewChrome::font(title->font(), 13, QFont::DemiBold));
    header->addWidget(title);
    m_branch = label(m_context.target.branch, 11, this, true);
    colour(m_branch, ChromeColours::tertiary);
    header->addWidget(m_branch);
    m_wholeBatch = new QCheckBox(this);
    m_wholeBatch->setObjectName(QStringLiteral("wholeBatch"));
    m_wholeBatch->setFont(ReviewChrome::font(font(), 11));
    header->addWidget(m_wholeBatch);
    header->addStretch(1);

    auto* picker = new QWidget(this);
    picker->setToolTip(QStringLiteral("Side by side, or inline"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // Exclusive, so checking one segment unchecks the other, and a click on the checked one leaves
    // it checked.
    group->setExclusive(true);
    m_sideBySide = new QToolButton(picker);
    m_sideBySide->setObjectName(QStringLiteral("sideBySide"));
    m_inline = new QToolButton(picker);
    m_inline->setObjectName(QStringLiteral("inline"));
    for (QToolButton* segment : {m_sideBySide, m_inline}) {
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setToolTip(QStringLiteral("Side by side, or inline"));
        group->addButton(segment);
        pickerRow->addWidget(segment);
    }
    // Takes the palette as an argument instead of a fixed colour, so the icons can be coloured
    // anew when the theme changes.
    const auto buttonText = [](const QPalette& palette) { return palette.color(QPalette::ButtonText); };
    ReviewSymbols::followIcon(m_sideBySide, QStringLiteral("rectangle.split.2x1"), 14, buttonText);
    ReviewSymbols::followIcon(m_inline, QStringLiteral("list.bullet"), 14, buttonText);
    header->addWidget(picker);

    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    header->addWidget(m_refresh);
    m_secondOpinion = new SecondOpinionControl(this);
    header->addWidget(m_secondOpinion);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closePage"));
    close->setAutoRaise(true);
    ReviewSymbols::followIcon(close, QStringLiteral("xmark"), 12, ChromeColours::secondary);
    header->addWidget(close);
    column->addLayout(header);

    m_batchNote = label(QStringLiteral("Big, because nothing has narrowed it yet. Every review after this one covers only "
                                       "what arrived since."),
                        11, this);
    m_batchNote->setObjectName(QStringLiteral("batchNote"));
    m_batchNote->setWordWrap(true);
    m_batchNote->setContentsMargins(12, 0, 12, 8);
    colour(m_batchNote, ChromeColours::secondary);
    column->addWidget(m_batchNote);
    column->addWidget(divider(this));

    // Diff area: a spinner until the first page, then the rail beside the page.
    m_diffArea = new QStackedWidget(this);
    auto* waiting = new QWidget(m_diffArea);
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(new ReviewSpinner(14, waiting), 0, Qt::AlignCenter);
    waitingColumn->addStretch(1);
    // The spinner has to be added first: refresh() picks the stack's pages by number, 0 for this
    // one and 1 for the splitter.
    m_diffArea->addWidget(waiting);
    auto* split = new QSplitter(Qt::Horizontal, m_diffArea);
    split->setChildrenCollapsible(false);
    m_rail = new ReviewRail(split);
    m_rail->setObjectName(QStringLiteral("reviewRail"));
    DocumentView::Callbacks callbacks;
    // The document view keeps these callbacks, so they reach the page through a guarded pointer
    // that turns null once the page is destroyed.
    QPointer<ReviewPage> self(this);
    callbacks.onEditorLink = [self](const EditorLink& link) {
        if (self && self->m_context.onEditorLink)
            self->m_context.onEditorLink(link);
    };
    // The target is read when the event arrives, not when the callback is made, so it follows
    // setTarget().
    callbacks.onEvent = [self](const ReviewBridgeEvent& event) {
        if (self && self->m_context.model)
            self->m_context.model->markSeen(event.fileVisiblePath, self->m_context.target);
    };
    m_web = DocumentView::create(callbacks, false, split);
    m_web->setObjectName(QStringLiteral("reviewWebView"));
    split->addWidget(m_rail);
    split->addWidget(m_web);
    // The rail is index 0 and keeps its width, the document is index 1 and takes what is gained: a
    // window 200 pixels wider leaves a 220 rail at 220.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 780});
    m_diffArea->addWidget(split);
    column->addWidget(m_diffArea, 1);
    column->addWidget(divider(this));

    // Footer
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("reviewFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(12, 8, 12, 8);
    footer->setSpacing(8);
    m_accept = new QPushButton(QStringLiteral("Accept"), m_footer);
    m_accept->setObjectName(QStringLiteral("accept"));
    m_accept->setFont(ReviewChrome::font(font(), 11));
    footer->addWidget(m_accept);
    m_reason = label(QString(), 11, m_footer);
    m_reason->setObjectName(QStringLiteral("verdictReason"));
    colour(m_reason, ChromeColours::secondary);
    footer->addWidget(m_reason);
    m_verdictFailure = label(QString(), 11, m_footer);
    m_verdictFailure->setObjectName(QStringLiteral("verdictFailure"));
    m_verdictFailure->setTextFormat(Qt::PlainText);
    colour(m_verdictFailure, PaletteTone::constant(ChromeColours::orange()));
    // Hidden until a verdict fails to record; verdictFailure() goes by this visibility, not by the
    // text.
    m_verdictFailure->hide();
    footer->addWidget(m_verdictFailure, 1);
    footer->addStretch(1);
    m_progress = label(QString(), 11, m_footer);
    m_progress->setObjectName(QStringLiteral("readProgress"));
    colour(m_progress, ChromeColours::secondary);
    footer->addWidget(m_progress);
    m_stale = label(QString(), 11, m_footer);
    m_stale->setObjectName(QStringLiteral("staleCount"));
    colour(m_stale, PaletteTone::constant(ChromeColours::orange()));
    footer->addWidget(m_stale);
    column->addWidget(m_footer);

    // Actions
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_context.onClose)
            m_context.onClose();
    });
    // The true asks for a new load even when this target is already loaded, unlike the false at
    // the end of the constructor. Without a layout store the page is side by side.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_context.model)
            m_context.model->load(m_context.target, true,
                                  m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
    });
    // Connected to clicked, not toggled: refresh() sets the check mark from the state, and with
    // toggled that would start another load. The choice goes to the model before the load, so that
    // the load runs with it.
    connect(m_wholeBatch, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_context.model)
            return;
        m_context.model->setWholeBatch(m_context.target, on);
        m_context.model->load(m_context.target, true,
                              m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
    });
    connect(m_sideBySide, &QToolButton::clicked, this, [this] { pickLayout(true); });
    connect(m_inline, &QToolButton::clicked, this, [this] { pickLayout(false); });
    connect(m_accept, &QPushButton::clicked, this, &ReviewPage::accept);
    m_rail->onJump = [this](const DiffFile& file) { jump(file.path); };
    m_rail->onToggleSeen = [this](const DiffFile& file) { toggleSeen(file.path); };
    m_secondOpinion->onStart = [this] {
        if (m_context.model)
            m_context.model->startSecondOpinion(m_context.target, m_context.agentId, m_context.configDir,
                                                m_context.reviewerPrefs ? m_context.reviewerPrefs->modelId() : std::nullopt);
    };
    m_secondOpinion->onOpenWalk = [this] {
        if (m_context.onOpenAgentReview)
            m_context.onOpenAgentReview(m_context.target);
    };
    if (m_context.model) {
        // The signal carries the target that changed, and those of other targets are passed over.
        // It compares with the current target, so it needs no new connection after setTarget().
        connect(m_context.model, &ReviewModel::stateChanged, this, [this](const ReviewTarget& target) {
            if (target == m_context.target)
                refresh();
        });
        connect(m_context.model, &ReviewModel::recordsChanged, this, &ReviewPage::refresh);
        // Paired with the release in the destructor, or in setTarget() when the target changes.
        m_context.model->retain(m_context.target);
    }
    // Only the picker follows the store's signal; the load in the new layout is made by
    // pickLayout().
    if (m_context.layoutPrefs)
        connect(m_context.layoutPrefs, &ReviewLayoutPrefsStore::layoutChanged, this, &ReviewPage::refreshLayoutPicker);
    // The rail asks for a file's state through this when it needs it, so refreshStates() can show
    // new records without being handed the files again. It is set before the first refresh(),
    // which may already fill the rail.
    m_rail->setState([this](const DiffFile& file) {
        // One branch makes a temporary, so the whole expression is a copy of the state; the const
        // reference keeps it alive to the end of the lambda.
        const ReviewState& s = m_context.model ? m_context.model->state(m_context.target) : ReviewState{};
        return ReviewProgress::state(file, s.fileRecords, s.loadedSha);
    });

    refreshLayoutPicker();
    refresh();
    // Coming on screen: a review of the same target already loaded is kept.
    if (m_context.model)
        m_context.model->load(m_context.target, false,
                              m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
}

ReviewPage::~ReviewPage()
{
    if (m_context.model)
        m_context.model->release(m_context.target);
}

void ReviewPage::setTarget(const ReviewTarget& target)
{
    // The same target again is no change: it neither reloads nor loses the focus.
    if (target == m_context.target)
        return;
    if (m_context.model) {
        // The new target is retained before the old one is released, so the page holds a target
        // throughout.
        m_context.model->retain(target);
        m_context.model->release(m_context.target);
    }
    // Set before refresh() and load(), because refresh() reads the state of this target and the
    // stateChanged handler drops signals for others.
    m_context.target = target;
    PlainText::setLine(m_branch, target.branch);
    // The focus names a file by its place in the old target's list, which would be some other file
    // in the new one. The generation counter is not reset, so the next jump still gets a number
    // not used before.
    m_focus.reset();
    refresh();
    if (m_context.model)
        m_context.model->load(target, true,
                              m_context.layoutPrefs ? m_context.layoutPrefs->layout() : DiffLayout::sideBySide);
}

void ReviewPage::refreshLayoutPicker()
{
    const bool sideBySide = !m_context.layoutPrefs || m_context.layoutPrefs->layout() == DiffLayout::sideBySide;
    // An exclusive group ignores unchecking its checked button, so in the change to inline this
    // line does nothing and the next one, checking the other, makes the switch. Neither emits
    // clicked, so pickLayout() is not run again.
    m_sideBySide->setChecked(sideBySide);
    m_inline->setChecked(!sideBySide);
}

void ReviewPage::refresh()
{
    // Stands in for the state when there is no model; static, so the reference below has something
    // lasting to bind to.
    static const ReviewState none;
    ReviewModel* model = m_context.model;
    const ReviewState& s = model ? model->state(m_context.target) : none;

    // Whole-batch toggle: it always names the whole batch's size.
    m_wholeBatch->setVisible(s.offersWholeBatchToggle());
    m_wholeBatch->setChecked(s.wholeBatch);
    // With the toggle on, the batch shown is the whole one and its own size is the answer; with it
    // off, the whole size is kept apart from the size of the part shown. With neither known the
    // label goes without a number.
    const std::optional<BranchDiffStat> wholeSize = s.wholeBatch ? s.batchSize : s.wholeBatchSize;
    m_wholeBatch->setText(wholeSize ? QStringLiteral("Whole batch \u00b7 ") + ReviewSizeLabel::text(*wholeSize)
                                    : QStringLiteral("Whole batch"));
    m_refresh->setEnabled(!s.isLoading);
    m_secondOpinion->present(m_context.agentId, m_context.target.worktreePath.has_value(), s.runState, s.batchSize);
    // The note holds only for a first review: no watermark for the target yet, and a loaded batch
    // that is not an increment.
    m_batchNote->setVisible(model && !model->watermark(m_context.target) && s.batch && !s.batch->provenance.isIncrement());

    if (!s.html) {
        m_diffArea->setCurrentIndex(0);
    } else {
        m_diffArea->setCurrentIndex(1);
        // The rail's list is set again only when the files differ; a change of read marks alone
        // just has the states asked for anew.
        if (m_rail->files() != s.files)
            m_rail->setFiles(s.files);
        else
            m_rail->refreshStates();
        // Runs on each refresh with a page to show, passing the last focus along unchanged. Only
        // jump() makes a new one.
        m_web->render(DocumentView::Content{*s.html, std::nullopt, m_focus, std::nullopt});
    }

    const ReviewVerdictOffer offer = ReviewVerdictOffer::make(s.batch, model && model->hasOpenNext(m_context.target));
    m_accept->setVisible(offer.canAccept);
    // The reason takes the button's place: it shows only when accepting is not offered and there
    // is a reason to give.
    m_reason->setVisible(!offer.canAccept && offer.reason.has_value());
    PlainText::setText(m_reason, offer.reason.value_or(QString()));
    const ReviewProgress::Summary progress = s.progress();
    m_progress->setText(QString::number(progress.seen) + QStringLiteral(" of ") + QString::number(progress.total)
                        + QStringLiteral(" files read"));
    // With 3 of 8 files seen and 2 stale the footer reads "3 of 8 files read" and "· 2 stale";
    // with none stale the second label is hidden, though its text is still set.
    m_stale->setVisible(progress.stale >= 1);
    m_stale->setText(QStringLiteral("\u00b7 ") + QString::number(progress.stale) + QStringLiteral(" stale"));
    // Disabling the footer disables Accept inside it, so no verdict can be clicked before there is
    // a page and a known commit for it. Refresh sits in the header and stays usable.
    m_footer->setEnabled(s.html.has_value() && s.loadedSha.has_value());
}

void ReviewPage::jump(const QString& path)
{
    if (!m_context.model)
        return;
    const QList<DiffFile>& files = m_context.model->state(m_context.target).files;
    // Looks the path up in the model's list to get its index: the third file has i = 2 and gets
    // fileAnchor(2). A path not in the list changes nothing.
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (files[i].path != path)
            continue;
        // The generation grows with each jump, so a second click on the same file gives a focus
        // that differs from the first, say 5 after 4, although the anchor is the same.
        m_focus = DocumentFocus{fileAnchor(i), ++m_focusGeneration};
        refresh();
        return;
    }
}

void ReviewPage::toggleSeen(const QString& path)
{
    ReviewModel* model = m_context.model;
    if (!model)
        return;
    const ReviewState& s = model->state(m_context.target);
    DiffFile file;
    file.path = path;
    // Only the path is filled in for this question. An unseen file is marked; one in any other
    // state is unmarked. Nothing is redrawn here: that is left to the model's signals.
    if (ReviewProgress::state(file, s.fileRecords, s.loadedSha) == ReviewProgress::FileState::unseen)
        model->markSeen(path, m_context.target);
    else
        model->unmarkSeen(path, m_context.target);
}

void ReviewPage::pickLayout(bool sideBySide)
{
    const DiffLayout layout = sideBySide ? DiffLayout::sideBySide : DiffLayout::inlineLayout;
    if (!m_context.layoutPrefs || m_context.layoutPrefs->layout() == layout) {
        // The click has already moved the check mark. Without a store to keep the choice it has to
        // go back: a click on inline then returns to side by side.
        refreshLayoutPicker();
        return;
    }
    // The outcome of the save goes to the notice, while the load below uses the picked layout
    // itself, so the page changes over even when the choice could not be saved.
    m_layoutUnsaved->report(m_context.layoutPrefs->setLayout(layout), QStringLiteral("the diff layout"));
    if (m_context.model)
        m_context.model->load(m_context.target, true, layout);
}

void ReviewPage::accept()
{
    if (!m_context.model)
        return;
    // Gives a text only when there is something to tell about files not read; without one the
    // verdict is recorded at once, with no question.
    const std::optional<QString> unread = ReviewProgress::disclosure(m_context.model->state(m_context.target).progress());
    if (!unread) {
        submit();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("verdictConfirmation"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Accept"));
    box->setText(*unread);
    QPushButton* anyway = box->addButton(QStringLiteral("Record it anyway"), QMessageBox::AcceptRole);
    anyway->setObjectName(QStringLiteral("recordAnyway"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep reading"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepReading"));
    // Both Enter and Escape land on keeping on reading, so recording with files unread takes a
    // deliberate choice of the other button.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_confirming = box;
    // The box is opened without blocking, so the answer comes here after accept() has returned.
    // With the page as context the handler is not run once the page is gone.
    connect(box, &QMessageBox::finished, this, [this, box, anyway] {
        const bool record = box->clickedButton() == anyway;
        // Cleared before submit(), which may close the page, so nothing of the page is touched
        // after that call.
        m_confirming = nullptr;
        if (record)
            submit();
    });
    box->open();
}

QString ReviewPage::verdictFailure() const
{
    // Asks whether the label would show if the page did, so the answer is right while the page
    // itself is off screen. The text alone would not do: it stays in the label after a later
    // accept succeeds.
    return m_verdictFailure->isVisibleTo(this) ? m_verdictFailure->text() : QString();
}

void ReviewPage::submit()
{
    if (m_context.model) {
        // An accept that did not land keeps the page and its worktree.
        const Status recorded = m_context.model->recordVerdict(ReviewVerdict::accept, m_context.target);
        // Set on success too, which takes away the message of an earlier failed try.
        m_verdictFailure->setVisible(!recorded.ok());
        if (!recorded) {
            m_verdictFailure->setText(QStringLiteral("The verdict was not recorded: ") + recorded.reason());
            return;
        }
    }
    // A target with a worktree is first offered for retiring, and the page closes only if the
    // answer is yes; on no it stays open. The answer may come after the page is destroyed, hence
    // the guarded pointer.
    if (m_context.target.worktreePath && m_context.onRetireOffered) {
        QPointer<ReviewPage> self(this);
        m_context.onRetireOffered(m_context.target, [self](bool retired) {
            if (retired && self && self->m_context.onClose)
                self->m_context.onClose();
        });
        return;
    }
    // With no worktree, or nobody to offer it to, the page closes straight away.
    if (m_context.onClose)
        m_context.onClose();
}

} // namespace orlo
