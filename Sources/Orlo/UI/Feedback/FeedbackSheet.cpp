/*
 * Builds the dialog for filing feedback and keeps it in step with a model that holds the draft,
 * the phase, the attached report and the similar issues. Edits go from the widgets to the model;
 * the model's changed signal comes back to sync, which derives visibility and enabled states from
 * the model alone. The form is built once, and a submitted issue replaces it with a confirmation
 * page for good. Title edits pass through a delay timer before a search starts. Closing the dialog
 * stops the timer and cancels the model's work.
 */
#include "Orlo/UI/Feedback/FeedbackSheet.h"

#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Feedback/DiagnosticPreview.h"
#include "OrloShell/Feedback/FeedbackModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Returns a changed copy and leaves the caller's font alone: a 10 pt font with factor 0.85 comes
// back at 8.5 pt. Bold is set either way, so a bold font passed without the third argument comes
// back regular.
QFont scaled(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// QLabel guesses the format of its text by default. Field labels, failure messages and the like
// come from elsewhere, so plain text is forced to show any tags in them literally.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A button drawn as a link: the palette's link colour, no frame, no default.
QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    PaletteTone::keepStyleSheet(button, QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"
                                                       "QPushButton:hover { text-decoration: underline; }"));
    return button;
}

// Dimmed text that follows the palette when the theme changes.
void setSecondary(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
}

// The similar-issues box: a faint rounded fill of the text colour.
class SimilarBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The colour is read from the palette at each paint rather than stored, so the box follows a
    // theme change with the next repaint. At 7 % opacity the text colour gives a light tint on
    // dark themes and a dark one on light themes.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

const QColor orange(0xff, 0x95, 0x00);

// The symbol drawn in the accent colour over the confirmation.
class ConfirmationMark : public QWidget {
public:
    explicit ConfirmationMark(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(painter, QStringLiteral("checkmark.circle.fill"), QRectF(rect()), palette().color(QPalette::Highlight));
    }
};

// A text editor that grows with its lines between a least and a most.
class GrowingEditor : public QPlainTextEdit {
public:
    GrowingEditor(int minLines, int maxLines, QWidget* parent)
        : QPlainTextEdit(parent), m_minLines(minLines), m_maxLines(maxLines)
    {
        // Tab moves on to the next field instead of typing a tab character, so the form can be
        // walked through with the keyboard.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        connect(document(), &QTextDocument::contentsChanged, this, &GrowingEditor::fit);
        // An empty new document emits no change, so the first height has to be set by hand.
        fit();
    }

private:
    // Sums the laid-out lines of the text blocks, so a long wrapped paragraph counts as several
    // lines, while a block without a layout yet counts as one. With limits 4 and 8, three lines
    // are raised to 4, six stay 6 and ten are cut to 8.
    void fit()
    {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, m_minLines, m_maxLines);
        // Room for the text lines plus the margin and the frame on both sides, and 2 spare pixels.
        // With a line spacing of 16, a margin of 4 and a frame of 1, four lines give 64 + 8 + 2 +
        // 2 = 76.
        const int height = lines * fontMetrics().lineSpacing() + int(document()->documentMargin() * 2) + frameWidth() * 2 + 2;
        setFixedHeight(height);
        // Below the most, the editor grows instead of scrolling, so the bar stays off; from there
        // on the height is fixed and further text can only be reached by scrolling.
        setVerticalScrollBarPolicy(lines >= m_maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

    int m_minLines;
    int m_maxLines;
};

// Picks the editor size by field id: these four start at 4 lines and grow to 8, other free-text
// fields start at 1 and grow to 2. A new long field has to be added here to get the larger editor.
bool isLongAnswer(const QString& id)
{
    return id == QLatin1String("description") || id == QLatin1String("steps") || id == QLatin1String("problem")
           || id == QLatin1String("solution");
}

} // namespace

QString FeedbackSheet::headingText(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("Report a bug") : QStringLiteral("Request a feature");
}

FeedbackSheet::FeedbackSheet(Services services, QWidget* parent)
    : QDialog(parent)
    , m_services(std::move(services))
{
    // The order matters from here on. The title and the form read the model's draft, so the model
    // comes first; changed is connected only after buildForm, because sync uses the form's widgets
    // without null checks. The closing sync call then sets the initial visibility.
    m_model = m_services.makeModel(this);
    setWindowTitle(headingText(m_model->draft().kind));
    setWindowModality(Qt::WindowModal);
    m_searchDelay.setSingleShot(true);
    // Coarse timers, the default, may fire some percent early or late; the precise type keeps the
    // pause close to the set interval.
    m_searchDelay.setTimerType(Qt::PreciseTimer);
    m_searchDelay.setInterval(m_services.searchDelayMilliseconds);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] {
        if (m_model)
            m_model->searchSimilar();
    });
    buildForm();
    connect(m_model, &FeedbackModel::changed, this, &FeedbackSheet::sync);
    sync();
}

FeedbackSheet::~FeedbackSheet() = default;

// Creates the widgets for all phases at once, including the prompt, the progress bar and the
// failure block. Which of them show is left to sync, so nothing here depends on the current phase.
void FeedbackSheet::buildForm()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto* form = new QWidget(m_pages);
    form->setObjectName(QStringLiteral("feedbackForm"));
    form->setFixedWidth(560);
    form->setMaximumHeight(720);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* heading = plainLabel(headingText(m_model->draft().kind), form);
    heading->setFont(scaled(font(), 1.15, true));
    column->addWidget(heading);

    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("feedbackTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setText(m_model->draft().title);
    // textEdited fires for the user's typing only, not for setText, so filling in the draft's
    // title starts no search.
    connect(m_title, &QLineEdit::textEdited, this, &FeedbackSheet::titleEdited);
    column->addWidget(m_title);

    m_similarBox = new SimilarBox(form);
    m_similarBox->setObjectName(QStringLiteral("feedbackSimilar"));
    m_similarRows = new QVBoxLayout(m_similarBox);
    m_similarRows->setContentsMargins(8, 8, 8, 8);
    m_similarRows->setSpacing(4);
    auto* already = plainLabel(QStringLiteral("Already reported?"), m_similarBox);
    already->setFont(scaled(font(), 0.85));
    setSecondary(already);
    // This heading must stay the first item of the layout: sync clears the rows from index 1 on
    // and relies on index 0 being the heading.
    m_similarRows->addWidget(already);
    m_similarBox->hide();
    column->addWidget(m_similarBox);

    auto* scroll = new QScrollArea(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(260);
    scroll->setMaximumHeight(420);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* fields = new QWidget(scroll);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 2, 0);
    fieldColumn->setSpacing(10);
    // Editors are made once, for the fields the draft has now. A field added to the draft later
    // would get no editor.
    for (int i = 0; i < m_model->draft().fields.size(); ++i)
        fieldColumn->addWidget(fieldEditor(i));
    fieldColumn->addStretch();
    scroll->setWidget(fields);
    column->addWidget(scroll);

    m_attach = new QCheckBox(QStringLiteral("Attach a diagnostic report"), form);
    m_attach->setObjectName(QStringLiteral("feedbackAttach"));
    connect(m_attach, &QCheckBox::toggled, this, &FeedbackSheet::attachToggled);
    column->addWidget(m_attach);
    m_review = linkButton(QStringLiteral("Review what will be sent\u2026"), form);
    m_review->setObjectName(QStringLiteral("feedbackReview"));
    connect(m_review, &QPushButton::clicked, this, &FeedbackSheet::showPreview);
    column->addWidget(m_review, 0, Qt::AlignLeft);

    auto* divider = new QFrame(form);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    auto* browser = linkButton(QStringLiteral("File in browser instead \u2192"), form);
    browser->setObjectName(QStringLiteral("feedbackBrowser"));
    browser->setFont(scaled(font(), 0.85));
    // The address is requested at the click, not while building, so it comes from the model's
    // state at that moment.
    connect(browser, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_services.openUrl(m_model->browserFallbackURL());
    });
    buttons->addWidget(browser);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), form);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_submit = new QPushButton(QStringLiteral("Submit"), form);
    m_submit->setObjectName(QStringLiteral("feedbackSubmit"));
    // A dialog lets Enter press an auto-default button. It is turned off for all the form's
    // buttons, so Enter in the title line neither submits nor cancels.
    m_submit->setAutoDefault(false);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->submitAuthorizingIfNeeded(m_services.poller);
    });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    // The status line: the sign-in prompt, progress, or the failure block.
    m_prompt = new QWidget(form);
    m_prompt->setObjectName(QStringLiteral("feedbackPrompt"));
    auto* prompt = new QVBoxLayout(m_prompt);
    prompt->setContentsMargins(0, 0, 0, 0);
    prompt->setSpacing(4);
    auto* authorize = plainLabel(authorizeText, m_prompt);
    authorize->setFont(scaled(font(), 0.85));
    prompt->addWidget(authorize);
    m_userCode = plainLabel({}, m_prompt);
    m_userCode->setObjectName(QStringLiteral("feedbackUserCode"));
    QFont code = scaled(QFontDatabase::systemFont(QFontDatabase::FixedFont), 1.0);
    // Sized from the dialog's font, not from the fixed-width font's own size, so the code keeps
    // its proportion to the text around it: a 10 pt dialog font gives 13.5 pt.
    code.setPointSizeF(font().pointSizeF() * 1.35);
    m_userCode->setFont(code);
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    prompt->addWidget(m_userCode);
    auto* enter = plainLabel(enterCodeText, m_prompt);
    enter->setFont(scaled(font(), 0.85));
    setSecondary(enter);
    prompt->addWidget(enter);
    m_openAgain = linkButton(QStringLiteral("Open ") + m_services.destination.verificationPageLabel() + QStringLiteral(" again"),
                             m_prompt);
    m_openAgain->setFont(scaled(font(), 0.85));
    connect(m_openAgain, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // The address exists only inside the Authorizing phase, so it is read from the phase at
        // the click. In another phase get_if gives null and the click does nothing.
        if (const auto* authorizing = std::get_if<FeedbackPhase::Authorizing>(&m_model->phase()))
            openChecked(authorizing->verificationURI);
    });
    prompt->addWidget(m_openAgain, 0, Qt::AlignLeft);
    column->addWidget(m_prompt);

    m_progress = new QProgressBar(form);
    m_progress->setObjectName(QStringLiteral("feedbackProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator, as no measurable progress is known.
    // The casts are needed because the member is declared as a plain QWidget.
    static_cast<QProgressBar*>(m_progress)->setRange(0, 0);
    static_cast<QProgressBar*>(m_progress)->setTextVisible(false);
    m_progress->setFixedSize(120, 8);
    column->addWidget(m_progress);

    m_failure = new QWidget(form);
    m_failure->setObjectName(QStringLiteral("feedbackFailure"));
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(4);
    m_failureMessage = plainLabel({}, m_failure);
    m_failureMessage->setObjectName(QStringLiteral("feedbackFailureMessage"));
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setFont(scaled(font(), 0.85));
    {
        QPalette palette = m_failureMessage->palette();
        palette.setColor(QPalette::WindowText, orange);
        m_failureMessage->setPalette(palette);
    }
    failure->addWidget(m_failureMessage);
    auto* ways = new QHBoxLayout;
    ways->setSpacing(10);
    auto* again = linkButton(QStringLiteral("Try again"), m_failure);
    again->setObjectName(QStringLiteral("feedbackTryAgain"));
    again->setFont(scaled(font(), 0.85));
    // Only puts the phase back to Editing; it does not submit again. The form's widgets keep their
    // contents, and the user presses Submit once more.
    connect(again, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setPhase(FeedbackPhase::Editing{});
    });
    ways->addWidget(again);
    m_failureBrowser = linkButton(QStringLiteral("File in browser instead \u2192"), m_failure);
    m_failureBrowser->setFont(scaled(font(), 0.85));
    connect(m_failureBrowser, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_services.openUrl(m_model->browserFallbackURL());
    });
    ways->addWidget(m_failureBrowser);
    // The button is made only when the destination offers a mail address. The address is captured
    // by value, as the local optional is gone by the time of a click.
    if (const std::optional<QUrl> mail = m_services.destination.supportMailURL()) {
        auto* support = linkButton(QStringLiteral("Email support \u2192"), m_failure);
        support->setFont(scaled(font(), 0.85));
        connect(support, &QPushButton::clicked, this, [this, address = *mail] { m_services.openUrl(address); });
        ways->addWidget(support);
    }
    ways->addStretch();
    failure->addLayout(ways);
    column->addWidget(m_failure);

    m_notRemembered = plainLabel(notRememberedText, form);
    m_notRemembered->setObjectName(QStringLiteral("feedbackNotRemembered"));
    m_notRemembered->setWordWrap(true);
    m_notRemembered->setFont(scaled(font(), 0.85));
    setSecondary(m_notRemembered);
    column->addWidget(m_notRemembered);
    column->addStretch();

    m_pages->addWidget(form);
}

// Builds the label row and the input for one field; index must be within the draft's field list.
// The widget is returned without a parent, and the layout it is added to gives it one. Edits reach
// the model by field id, not by index.
QWidget* FeedbackSheet::fieldEditor(int index)
{
    const FeedbackField field = m_model->draft().fields.at(index);
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(4);
    auto* label = plainLabel(field.label, editor);
    label->setFont(scaled(font(), 0.85));
    setSecondary(label);
    labelRow->addWidget(label);
    if (m_model->draft().requiredFieldIDs().contains(field.id)) {
        auto* required = plainLabel(QStringLiteral("required"), editor);
        required->setFont(scaled(font(), 0.75));
        setSecondary(required);
        labelRow->addWidget(required);
    }
    labelRow->addStretch();
    column->addLayout(labelRow);
    QPointer<FeedbackModel> model = m_model;
    const QString id = field.id;
    // A field without options gets a text editor, one with options a drop-down. Both are filled
    // before their signal is connected, so the starting value is not written back to the model.
    if (field.options.isEmpty()) {
        auto* text = isLongAnswer(id) ? new GrowingEditor(4, 8, editor) : new GrowingEditor(1, 2, editor);
        text->setObjectName(QStringLiteral("feedbackField-") + id);
        text->setPlainText(field.value);
        connect(text, &QPlainTextEdit::textChanged, this, [model, text, id] {
            if (model)
                model->setValue(text->toPlainText(), id);
        });
        column->addWidget(text);
    } else {
        auto* picker = new QComboBox(editor);
        picker->setObjectName(QStringLiteral("feedbackField-") + id);
        picker->addItem(QStringLiteral("Choose\u2026"), QString());
        for (const QString& option : field.options)
            picker->addItem(option, option);
        // findData gives -1 for a value that is not among the options, and max turns that into 0,
        // the "Choose…" entry. With options A and B, the value B selects index 2. Choosing entry 0
        // again stores an empty answer.
        picker->setCurrentIndex(std::max(0, picker->findData(field.value)));
        connect(picker, &QComboBox::currentIndexChanged, this, [model, picker, id] {
            if (model)
                model->setValue(picker->currentData().toString(), id);
        });
        column->addWidget(picker, 0, Qt::AlignLeft);
    }
    return editor;
}

void FeedbackSheet::titleEdited(const QString& title)
{
    if (!m_model)
        return;
    m_model->setTitle(title);
    // Only the pause after the last keystroke searches; an older search ends.
    m_model->cancelSearch();
    // start on a running timer begins the wait anew. With the default 400 ms, keystrokes at 0, 150
    // and 300 ms lead to one search, at 700 ms.
    m_searchDelay.start();
}

void FeedbackSheet::attachToggled(bool on)
{
    if (!m_model)
        return;
    // The box already agrees with the model, so there is nothing to do; in particular an attached
    // report is not assembled a second time.
    if (on == m_model->diagnostics().has_value())
        return;
    if (on) {
        const DiagnosticContributorList contributors = m_services.contributors ? m_services.contributors() : DiagnosticContributorList();
        // The report is rendered once, here, and kept as text in the model. Turning the box off
        // and on again assembles a fresh one.
        m_model->setDiagnostics(DiagnosticAssembler::assemble(contributors).rendered());
    } else {
        m_model->setDiagnostics(std::nullopt);
    }
}

// Shows the string stored in the model rather than assembling a new report, so the preview matches
// what is attached. open returns at once, so the dialog lives on the heap and deletes itself on
// closing.
void FeedbackSheet::showPreview()
{
    auto* preview = new DiagnosticPreview(m_model ? m_model->diagnostics().value_or(QString()) : QString(), this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->open();
}

// Issue links and the sign-in page come from the model's data, so they go through this check; an
// address that mayOpen refuses is replaced by the repository's page.
void FeedbackSheet::openChecked(const QUrl& address)
{
    m_services.openUrl(FeedbackEndpoints::mayOpen(address) ? address : m_services.destination.repoURL());
}

// Brings the widgets in line with the model and can be run any number of times. It runs at the end
// of construction and on each changed signal.
void FeedbackSheet::sync()
{
    if (!m_model)
        return;
    const FeedbackPhase::Value& phase = m_model->phase();
    if (const auto* submitted = std::get_if<FeedbackPhase::Submitted>(&phase)) {
        // The page is built once. Later changed signals in this phase find it present and return
        // without touching the form, which is no longer on show.
        if (!m_confirmation) {
            const FeedbackConfirmation texts(m_model->draft().kind, submitted->issue.number);
            m_confirmation = new QWidget(m_pages);
            m_confirmation->setObjectName(QStringLiteral("feedbackConfirmation"));
            m_confirmation->setFixedWidth(420);
            auto* column = new QVBoxLayout(m_confirmation);
            column->setContentsMargins(28, 28, 28, 28);
            column->setSpacing(12);
            column->addSpacing(8);
            column->addWidget(new ConfirmationMark(m_confirmation), 0, Qt::AlignHCenter);
            auto* headline = plainLabel(texts.headline, m_confirmation);
            headline->setFont(scaled(font(), 1.15, true));
            column->addWidget(headline, 0, Qt::AlignHCenter);
            auto* body = plainLabel(texts.body, m_confirmation);
            body->setWordWrap(true);
            body->setAlignment(Qt::AlignHCenter);
            setSecondary(body);
            column->addWidget(body);
            auto* link = linkButton(texts.linkLabel, m_confirmation);
            link->setObjectName(QStringLiteral("feedbackIssueLink"));
            // The address is copied into the handler, since submitted points into the model's
            // phase and would dangle once the phase changes.
            connect(link, &QPushButton::clicked, this, [this, url = submitted->issue.url] { openChecked(url); });
            column->addWidget(link, 0, Qt::AlignHCenter);
            // The form, which said it too, is gone now.
            if (!m_model->tokenRemembered()) {
                auto* notice = plainLabel(notRememberedText, m_confirmation);
                notice->setObjectName(QStringLiteral("feedbackNotRemembered"));
                notice->setWordWrap(true);
                notice->setAlignment(Qt::AlignHCenter);
                notice->setFont(scaled(font(), 0.85));
                setSecondary(notice);
                column->addWidget(notice);
            }
            column->addSpacing(4);
            auto* done = new QPushButton(QStringLiteral("Done"), m_confirmation);
            done->setObjectName(QStringLiteral("feedbackDone"));
            done->setDefault(true);
            connect(done, &QPushButton::clicked, this, &QDialog::accept);
            column->addWidget(done, 0, Qt::AlignHCenter);
            // The sheet takes the confirmation's size: the form leaves the stack.
            QWidget* form = m_pages->widget(0);
            // A stack asks for the size of its largest page, so the 560-wide form would keep the
            // sheet too wide for the 420-wide confirmation. Removing a page does not delete it:
            // the form stays a child of the stack, and the member pointers to its widgets remain
            // valid.
            m_pages->addWidget(m_confirmation);
            m_pages->setCurrentWidget(m_confirmation);
            m_pages->removeWidget(form);
            form->hide();
            done->setFocus();
            adjustSize();
        }
        return;
    }
    const bool busy = m_model->isBusy();
    // A complete draft is not enough: while the model is busy the button is off, so a second click
    // cannot start another submission.
    m_submit->setEnabled(m_model->draft().isSubmittable() && !busy);
    const auto* authorizing = std::get_if<FeedbackPhase::Authorizing>(&phase);
    m_prompt->setVisible(authorizing);
    if (authorizing)
        m_userCode->setText(authorizing->userCode);
    m_progress->setVisible(std::holds_alternative<FeedbackPhase::Submitting>(phase));
    const auto* failed = std::get_if<FeedbackPhase::Failed>(&phase);
    m_failure->setVisible(failed);
    if (failed) {
        m_failureMessage->setText(failed->message);
        m_failureBrowser->setVisible(failed->canRetryInBrowser);
    }
    m_notRemembered->setVisible(!m_model->tokenRemembered());
    const bool attached = m_model->diagnostics().has_value();
    if (m_attach->isChecked() != attached) {
        // Without the blocker, setChecked would emit toggled and call attachToggled, although the
        // change came from the model in the first place.
        const QSignalBlocker quiet(m_attach);
        m_attach->setChecked(attached);
    }
    m_review->setVisible(attached);
    // The rows are rebuilt only when the list differs from the one on show, so unrelated changes,
    // such as typing in a field, do not destroy a row the user is about to click.
    if (m_shownSimilar != m_model->similar()) {
        m_shownSimilar = m_model->similar();
        while (m_similarRows->count() > 1) {
            QLayoutItem* item = m_similarRows->takeAt(1);
            // takeAt hands over the layout item but not its widget, so both have to be deleted;
            // otherwise the old button would stay visible in the box.
            delete item->widget();
            delete item;
        }
        for (const FeedbackIssue& issue : m_shownSimilar) {
            const QString text = QLatin1Char('#') + QString::number(issue.number) + QLatin1Char(' ') + issue.title;
            auto* row = linkButton(text, m_similarBox);
            row->setFont(scaled(font(), 0.85));
            // One line, cut to the box's width.
            row->setText(row->fontMetrics().elidedText(text, Qt::ElideRight, 500));
            row->setToolTip(QString());
            connect(row, &QPushButton::clicked, this, [this, url = issue.url] { openChecked(url); });
            m_similarRows->addWidget(row, 0, Qt::AlignLeft);
        }
        m_similarBox->setVisible(!m_shownSimilar.isEmpty());
    }
}

// Accept, reject, Escape and the window's close button all end up here, which makes it the one
// place for stopping work. The timer is stopped first, so it cannot start a new search after the
// cancelling.
void FeedbackSheet::done(int result)
{
    // Closing stops a sign-in and the search; nothing is filed unseen later.
    m_searchDelay.stop();
    if (m_model) {
        m_model->cancel();
        m_model->cancelSearch();
    }
    QDialog::done(result);
}

} // namespace orlo
