/*
 * Lets the user write or edit a project note, with a live preview beside the body. Each edit
 * passes through fieldsChanged, which renders the draft on a worker and hands the page to
 * showPreview; that either loads the page or patches the one already shown. Saving and organizing
 * both go through reviewSecrets first: save continues to persist, which writes the note, and
 * organize to startOrganizing, which runs the agent on its own thread and posts the result back.
 * The workers get copies of the draft and touch no widget.
 */
#include "ProjectNoteEditor.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"
#include "OrloCore/Notes/ProjectNoteSecrets.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "Orlo/UI/Chrome/BusySpinner.h"
#include "Orlo/UI/Chrome/DocumentFileLink.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"
#include "Orlo/UI/Chrome/WindowAlert.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

namespace orlo {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    PaletteTone::keepStyleSheet(line, QStringLiteral("color: palette(mid);"));
    return line;
}

// Plain text is forced so that a project name containing markup is shown literally. The colour
// follows the palette at the given alpha, so the label stays readable when the theme changes.
QLabel* secondary(const QString& text, qreal alpha, QWidget* parent, int pixels = 11)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    PaletteTone::followText(label, QPalette::WindowText, alpha);
    return label;
}

// Shared by the warning icon and the notice text; name() turns it into #e67e22 for the style
// sheet.
const QColor orange(230, 126, 34);

} // namespace

// The line breaks keep the end of one field from running into the start of the next during the
// scan: title a, tags b and body c give three lines.
QString ProjectNoteEditor::secretScanText(const QString& title, const QString& tags, const QString& body)
{
    return title + QLatin1Char('\n') + tags + QLatin1Char('\n') + body;
}

ProjectNoteEditor::ProjectNoteEditor(ProjectNoteEditorRequest request, UtilityAgentPolicy::Choice organizerChoice,
                                     std::optional<QString> organizerModel,
                                     std::function<void(const ProjectNote&)> onSaved, Services services,
                                     QWidget* parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_organizerChoice(std::move(organizerChoice))
    , m_organizerModel(std::move(organizerModel))
    , m_onSaved(std::move(onSaved))
    , m_services(std::move(services))
    , m_previewWork(std::make_unique<LatestOnlyWork>(this))
{
    if (!m_services.organize) {
        // The default blocks until the organizer is done. startOrganizing calls this on a worker
        // thread, so a service supplied instead must also work off the main thread and touch no
        // widget.
        m_services.organize = [](const QString& name, const ProjectNoteDraft& draft, const UtilityAgentPolicy::Choice& choice,
                                 const std::optional<QString>& model) {
            return ProjectNoteOrganizer().run(name, draft, choice, model);
        };
    }
    // For a new note, fieldsChanged already needs the clock at the end of this constructor, so the
    // default must be in place before that.
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("projectNoteEditor"));
    setWindowTitle(m_request.note ? QStringLiteral("Edit project note") : QStringLiteral("New project note"));
    setMinimumSize(760, 580);
    buildLayout();
    // The fields are filled before their signals are connected, so filling them does not submit a
    // preview for each. The single fieldsChanged call at the end sets the file name, the buttons
    // and the first preview, even when the fields are all empty.
    m_title->setText(m_request.draft.title);
    m_tags->setText(m_request.draft.tags.join(QStringLiteral(", ")));
    m_body->setPlainText(m_request.draft.body);
    setOrganizerMessage(m_request.organizerMessage);
    connect(m_title, &QLineEdit::textChanged, this, &ProjectNoteEditor::fieldsChanged);
    connect(m_tags, &QLineEdit::textChanged, this, &ProjectNoteEditor::fieldsChanged);
    connect(m_body, &QPlainTextEdit::textChanged, this, &ProjectNoteEditor::fieldsChanged);
    fieldsChanged();
}

ProjectNoteEditor::~ProjectNoteEditor() = default;

// Creates the widgets that the constructor fills afterwards, so it must run before any field is
// touched. It reads m_request to choose between the wording for a new and an existing note, and to
// decide whether the captured selection is shown.
void ProjectNoteEditor::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: what this is, the file it becomes, and the actions.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new QLabel(m_request.note ? QStringLiteral("Edit project note") : QStringLiteral("New project note"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    titles->addWidget(heading);
    m_filename = secondary(QString(), 0.45, this);
    m_filename->setObjectName(QStringLiteral("filenamePreview"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_filename->setFont(mono);
    titles->addWidget(m_filename);
    QLabel* kept = secondary(QStringLiteral("Kept in the repo until you change it \u2014 unlike memory cards, which "
                                            "track a session and are replaced as it moves on."),
                             0.65, this);
    kept->setWordWrap(true);
    titles->addWidget(kept);
    header->addLayout(titles, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default and take over Return when focused. Switching that
    // off here and on the organize button leaves Return with the save button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_cancel);
    m_organize = new QPushButton(QStringLiteral("Organize with Agent"), this);
    m_organize->setObjectName(QStringLiteral("organize"));
    m_organize->setAutoDefault(false);
    ThemedGlyphs::button(m_organize, QStringLiteral("wand.and.stars"), 14);
    // The spinner lives in a layout inside the button itself, so it can stand in the centre once
    // startOrganizing has taken away the text and icon.
    auto* organizeRow = new QHBoxLayout(m_organize);
    organizeRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new BusySpinner(14, m_organize);
    m_spinner->hide();
    organizeRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_organize, &QPushButton::clicked, this, &ProjectNoteEditor::organize);
    header->addWidget(m_organize);
    m_save = new QPushButton(m_request.note ? QStringLiteral("Save Changes") : QStringLiteral("Save Note"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ProjectNoteEditor::save);
    header->addWidget(m_save);
    column->addLayout(header);
    column->addWidget(divider(this));

    // The fields.
    auto* metadata = new QVBoxLayout;
    metadata->setContentsMargins(14, 14, 14, 14);
    metadata->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(QStringLiteral("What should future-you find?"));
    m_tags = new QLineEdit(this);
    m_tags->setObjectName(QStringLiteral("tags"));
    m_tags->setPlaceholderText(QStringLiteral("architecture, decision, deployment"));
    grid->addWidget(secondary(QStringLiteral("Title"), 0.65, this, 12), 0, 0);
    grid->addWidget(m_title, 0, 1);
    grid->addWidget(secondary(QStringLiteral("Tags"), 0.65, this, 12), 1, 0);
    grid->addWidget(m_tags, 1, 1);
    grid->addWidget(secondary(QStringLiteral("Project"), 0.65, this, 12), 2, 0);
    grid->addWidget(secondary(m_request.project.name, 0.45, this, 12), 2, 1);
    metadata->addLayout(grid);
    // The icon and the message share one row widget, so setOrganizerMessage can show or hide both
    // together.
    m_noticeRow = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(m_noticeRow);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(5);
    auto* warning = new QLabel(m_noticeRow);
    warning->setPixmap(SymbolImage::icon(QStringLiteral("exclamationmark.triangle"), orange, 12).pixmap(12, 12));
    noticeLayout->addWidget(warning, 0, Qt::AlignTop);
    m_notice = new QLabel(m_noticeRow);
    m_notice->setObjectName(QStringLiteral("organizerMessage"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(orange.name()));
    noticeLayout->addWidget(m_notice, 1);
    metadata->addWidget(m_noticeRow);
    column->addLayout(metadata);
    column->addWidget(divider(this));

    // The selection a captured note came from.
    if (hasCapturedSource()) {
        auto* captured = new QWidget(this);
        captured->setObjectName(QStringLiteral("capturedSelection"));
        auto* capturedLayout = new QVBoxLayout(captured);
        capturedLayout->setContentsMargins(14, 8, 14, 8);
        auto* disclose = new QToolButton(captured);
        disclose->setText(QStringLiteral("Captured selection"));
        disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclose->setArrowType(Qt::DownArrow);
        disclose->setCheckable(true);
        disclose->setChecked(true);
        disclose->setAutoRaise(true);
        capturedLayout->addWidget(disclose, 0, Qt::AlignLeft);
        auto* text = new QPlainTextEdit(m_request.source.value_or(m_request.draft.body), captured);
        text->setObjectName(QStringLiteral("capturedText"));
        text->setReadOnly(true);
        QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        small.setPixelSize(11);
        text->setFont(small);
        text->setMaximumHeight(110);
        text->setFrameShape(QFrame::NoFrame);
        text->document()->setDocumentMargin(10);
        // A faint wash of the text colour over the window, in either theme.
        PaletteTone::follow(text, QPalette::Base, [](const QPalette& inherited) {
            // The result mixes 93 parts of window colour with 7 parts of text colour. A white
            // window with black text gives 0.93 per channel, a light grey; a black window with
            // white text gives 0.07, a dark one.
            const QColor window = inherited.color(QPalette::Window);
            const QColor ink = inherited.color(QPalette::WindowText);
            constexpr double wash = 0.07;
            return QColor::fromRgbF(float(window.redF() * (1 - wash) + ink.redF() * wash),
                                    float(window.greenF() * (1 - wash) + ink.greenF() * wash),
                                    float(window.blueF() * (1 - wash) + ink.blueF() * wash));
        });
        capturedLayout->addWidget(text);
        connect(disclose, &QToolButton::toggled, text, [text, disclose](bool open) {
            text->setVisible(open);
            disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        column->addWidget(captured);
        column->addWidget(divider(this));
    }

    // The body beside its preview.
    auto* split = new QSplitter(Qt::Horizontal, this);
    m_body = new QPlainTextEdit(split);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Body and preview each keep at least 300 pixels. At the dialog's minimum width of 760 this
    // leaves somewhat under 160 for moving the splitter handle.
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setMinimumWidth(300);
    m_body->document()->setDocumentMargin(10);
    // The preview's links to files open nothing: they are shown in the file
    // manager.
    DocumentView::Callbacks previewLinks;
    previewLinks.onFileLink = [](const QUrl& link) { return DocumentFileLink::handle(link, QString(), {}); };
    m_preview = DocumentView::create(previewLinks, true, split);
    m_preview->setMinimumWidth(300);
    // A page loaded again by the view (its renderer gone) comes with the body
    // it was loaded with: the newest one follows in place.
    connect(m_preview, &DocumentView::pageLoaded, this, [this] {
        // The flag means that the body was changed after the page was loaded, so another load
        // brings back an old body. Clearing the shown body makes showPreview send the whole newest
        // body, since a difference would be computed against elements the page no longer has. In
        // the other case the load itself has put the right body on screen.
        if (m_previewInPlace) {
            m_previewInPlace = false;
            m_previewShownBody.reset();
            showPreview();
        } else if (!m_previewUpdating) {
            emit previewShown();
        }
    });
    split->addWidget(m_body);
    split->addWidget(m_preview);
    column->addWidget(split, 1);
}

// Reads the fields into a draft with cleaned title and tags; the body is kept exactly as typed.
// The session id has no field and is carried over from the request.
ProjectNoteDraft ProjectNoteEditor::draft() const
{
    ProjectNoteDraft result;
    result.title = text::trimmedWhitespaceAndNewlines(m_title->text());
    // Blank pieces are dropped twice, once by the split and once after trimming: "a,, ,b" splits
    // into "a", " " and "b", and ends as the tags a and b.
    for (const QString& piece : m_tags->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tag = text::trimmedWhitespaceAndNewlines(piece);
        if (!tag.isEmpty())
            result.tags.append(tag);
    }
    result.body = m_body->toPlainText();
    result.sourceSessionId = m_request.draft.sourceSessionId;
    return result;
}

bool ProjectNoteEditor::hasCapturedSource() const
{
    // An existing note never counts as captured. The draft's body stands in only when no source
    // was given: a source that is present but empty gives false, whatever the draft holds.
    return !m_request.note && !m_request.source.value_or(m_request.draft.body).isEmpty();
}

QString ProjectNoteEditor::filenamePreview() const
{
    // An existing note keeps its file, so editing the title does not change the name shown. For a
    // new one the date stays a literal pattern and only the slug follows the title.
    if (m_request.note)
        return QFileInfo(m_request.note->path).fileName();
    return QStringLiteral("docs/notes/YYYY-MM-DD-") + ProjectNotes::slug(m_title->text()) + QStringLiteral(".md");
}

std::optional<QString> ProjectNoteEditor::organizerMessage() const
{
    // isVisibleTo asks whether the row would show once the dialog does, so the answer is also
    // right before the dialog has been opened.
    return m_noticeRow->isVisibleTo(this) ? std::optional(m_notice->text()) : std::nullopt;
}

void ProjectNoteEditor::setOrganizerMessage(const std::optional<QString>& text)
{
    m_notice->setText(text.value_or(QString()));
    m_noticeRow->setVisible(text.has_value());
}

void ProjectNoteEditor::fieldsChanged()
{
    m_filename->setText(filenamePreview());
    // A body of white space only counts as empty and blocks both saving and organizing. While an
    // agent runs, the organize button stays disabled however often the fields change.
    const bool hasBody = !text::trimmedWhitespaceAndNewlines(m_body->toPlainText()).isEmpty();
    m_save->setEnabled(hasBody);
    m_organize->setEnabled(hasBody && !m_organizing);

    // The preview shows the file as it will be written, front matter and all;
    // built off the main thread, the newest edit winning.
    const ProjectNoteDraft current = draft();
    // This note exists only for rendering and is copied into the job, so the worker reads no
    // widget. For an existing note, path, creation time and extra front matter come from the note
    // as it was read, since no field holds them.
    ProjectNote note;
    note.path = m_request.note ? m_request.note->path : QStringLiteral("preview.md");
    note.title = current.title.isEmpty() ? QStringLiteral("Untitled note") : current.title;
    note.createdAt = m_request.note ? m_request.note->createdAt : m_services.now();
    note.tags = current.tags;
    note.sourceSessionId = current.sourceSessionId;
    note.body = current.body;
    if (m_request.note)
        note.extraFrontMatter = m_request.note->extraFrontMatter;
    m_previewWork->submit([note] { return previewPage(DocumentHTML::page(ProjectNoteMarkdown::render(note))); },
                          [this](PreviewPage page) {
                              // The full page moves into m_previewHtml, and the rest goes to
                              // m_previewPage. showPreview uses the two together, the head size of
                              // one being an index into the other, so they must be replaced in the
                              // same step.
                              m_previewHtml = std::exchange(page.html, QString());
                              m_previewPage = std::move(page);
                              showPreview();
                              emit previewUpdated();
                          });
}

// Off the main thread: the page's body apart, and its outline.
ProjectNoteEditor::PreviewPage ProjectNoteEditor::previewPage(QString html)
{
    static const QString headEnd = QStringLiteral("</head>\n<body>");
    static const QString pageEnd = QStringLiteral("</body></html>");
    PreviewPage page;
    const qsizetype open = html.indexOf(headEnd);
    const qsizetype close = html.lastIndexOf(pageEnd);
    // Without both markers in the right order the page stays undivided, has no head size and is
    // always loaded whole. The opening marker is 14 characters long: found at 100, with the
    // closing one at 150, it gives a head of 100 characters and a body of 36 starting at 114.
    if (open > 0 && close >= open + headEnd.size()) {
        page.headSize = open;
        page.body.html = html.mid(open + headEnd.size(), close - open - headEnd.size());
        // Scripts inserted through innerHTML do not run, so a body that depends on them needs a
        // real page load. It gets no outline, as it will not be patched.
        page.loadsAnew = page.body.html.contains(QLatin1String("<script")) || page.body.html.contains(QLatin1String("language-mermaid"));
        if (!page.loadsAnew)
            page.body.outline = HtmlPatch::outline(page.body.html);
    }
    page.html = std::move(html);
    return page;
}

// The page loaded once takes each newer body in place: a page load per key
// cost tens of milliseconds of the main thread. A page of another head, a
// body with scripts or diagrams, or a page still loading is loaded anew.
void ProjectNoteEditor::showPreview()
{
    const std::optional<qsizetype> headSize = m_previewPage.headSize;
    // The head size is tested first because the comparison dereferences it. An empty m_previewHead
    // means that no divisible page has been loaded yet, so the first preview is always a load.
    const bool inPlace = headSize && !m_previewHead.isEmpty() && QStringView(m_previewHtml).first(*headSize) == m_previewHead
        && !m_preview->isLoading() && !m_previewPage.loadsAnew;
    if (!inPlace) {
        // A full load starts the bookkeeping afresh: the waiting body is dropped, being older than
        // this page, and later bodies are compared with the one loaded here.
        m_previewHead = headSize ? m_previewHtml.first(*headSize) : QString();
        m_previewNextBody.reset();
        m_previewInPlace = false;
        m_previewShownBody = headSize ? std::optional(m_previewPage.body) : std::nullopt;
        m_preview->render({m_previewHtml, std::nullopt, std::nullopt, std::nullopt});
        return;
    }
    if (m_previewUpdating) {
        // One script runs at a time. If bodies B, C and D arrive while A is being applied, each
        // overwrites the one before and only D is sent when A has finished.
        m_previewNextBody = m_previewPage.body;
        return;
    }
    updatePreviewBody(m_previewPage.body);
}

// Only the elements that changed since the body the page shows are
// replaced: a key typed into a long note costs the page that paragraph, not
// a parse and layout of the whole note. Without an outline of both bodies
// the page takes the whole body.
void ProjectNoteEditor::updatePreviewBody(PreviewBody body)
{
    m_previewUpdating = true;
    m_previewInPlace = true;
    std::optional<QList<HtmlPatch::Change>> changes;
    if (m_previewShownBody && m_previewShownBody->outline && body.outline)
        changes = HtmlPatch::between(m_previewShownBody->html, *m_previewShownBody->outline, body.html, *body.outline);
    // The body travels as a JSON string so that quotes and line breaks are escaped. QJsonDocument
    // holds only arrays and objects at the top, hence the one-element array: a body of <p>Hi</p>
    // becomes document.body.innerHTML = ["<p>Hi</p>"][0]; true.
    const QString script = changes ? HtmlPatch::script(*changes)
                                  : QStringLiteral("document.body.innerHTML = ")
            + QString::fromUtf8(QJsonDocument(QJsonArray{body.html}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]; true");
    const bool patched = changes.has_value();
    // Recorded before the script has run. If a patch turns out not to apply, the callback clears
    // it again.
    m_previewShownBody = std::move(body);
    // Going back to the page loaded last (an undo to a page with a diagram)
    // loads it again: the page shown is not that page any more.
    m_preview->changedInPlace();
    QPointer<ProjectNoteEditor> self(this);
    m_preview->runScript(script, [self, patched](const QVariant& applied) {
        // The script's answer comes later, and the dialog may have been destroyed by then.
        if (!self)
            return;
        self->m_previewUpdating = false;
        // Taken out before the next update starts, so that a body arriving during that update
        // finds the slot empty.
        std::optional<PreviewBody> next = std::exchange(self->m_previewNextBody, std::nullopt);
        if (patched && !applied.toBool()) {
            // The page did not hold the elements the change was for: it
            // takes the whole body.
            if (!next)
                next = self->m_previewShownBody;
            // With no shown body the next update cannot build a patch and sends everything. That
            // attempt is not marked as patched, so a failure cannot repeat itself endlessly.
            self->m_previewShownBody.reset();
        }
        if (next)
            self->updatePreviewBody(std::move(*next));
        else
            emit self->previewShown();
    });
}

// Gate for both saving and organizing. Without warnings proceed runs at once, before this returns;
// otherwise it is handed to an alert that lists the messages and offers the confirm label. Callers
// must therefore put all that follows into proceed, not after the call.
void ProjectNoteEditor::reviewSecrets(const QString& confirm, std::function<void()> proceed)
{
    QStringList messages;
    for (const ProjectNoteSecretWarning& warning :
         ProjectNoteSecrets::warnings(secretScanText(m_title->text(), m_tags->text(), m_body->toPlainText())))
        messages.append(warning.message);
    if (messages.isEmpty()) {
        proceed();
        return;
    }
    WindowAlert::open(this, QStringLiteral("secretsAlert"), QStringLiteral("Review possible secrets"),
                      messages.join(QLatin1Char('\n')), QStringLiteral("Cancel"), confirm, std::move(proceed));
}

void ProjectNoteEditor::save()
{
    // Checked here as well as through the disabled button, so the rule holds however save is
    // called.
    if (text::trimmedWhitespaceAndNewlines(m_body->toPlainText()).isEmpty())
        return;
    reviewSecrets(QStringLiteral("Save Anyway"), [this] { persist(); });
}

void ProjectNoteEditor::persist()
{
    const ProjectNoteDraft current = draft();
    ProjectNote saved;
    if (m_request.note) {
        // Starting from a copy of the original keeps what the fields do not cover, such as the
        // path, creation time and extra front matter.
        saved = *m_request.note;
        saved.title = current.title.isEmpty() ? QStringLiteral("Untitled note") : current.title;
        saved.tags = current.tags;
        saved.body = current.body;
        // Written only over the note as this editor read it.
        if (const Status written = ProjectNotes::update(saved, m_request.project.path, m_request.note); !written) {
            // A failed write leaves the dialog open with its text, and the callback is not told of
            // any note.
            showError(written.reason());
            return;
        }
    } else {
        const Result<ProjectNote> created = ProjectNotes::create(current, m_request.project.path, m_services.now());
        if (!created) {
            showError(created.reason());
            return;
        }
        // The callback gets the note as create returned it, not the draft.
        saved = *created;
    }
    if (m_onSaved)
        m_onSaved(saved);
    accept();
}

// A new note counts as unsaved as soon as any field has content, including a captured text the
// user has not touched. An existing one is compared field by field with the note as it was read,
// so undoing every change makes it count as saved again.
bool ProjectNoteEditor::hasUnsavedText() const
{
    const ProjectNoteDraft current = draft();
    if (!m_request.note) {
        return !current.title.isEmpty() || !current.tags.isEmpty()
            || !text::trimmedWhitespaceAndNewlines(current.body).isEmpty();
    }
    const ProjectNote& note = *m_request.note;
    return current.title != note.title || current.tags != note.tags || current.body != note.body;
}

QMessageBox* ProjectNoteEditor::discardQuestion() const
{
    return m_discardQuestion;
}

void ProjectNoteEditor::reject()
{
    // Asking to close again while the question is open brings that box forward and does not stack
    // a second one.
    if (m_discardQuestion) {
        m_discardQuestion->raise();
        m_discardQuestion->activateWindow();
        return;
    }
    if (!hasUnsavedText()) {
        QDialog::reject();
        return;
    }
    const bool edited = m_request.note.has_value();
    QPointer<ProjectNoteEditor> self(this);
    m_discardQuestion = WindowAlert::open(
        this, QStringLiteral("discardNoteQuestion"),
        edited ? QStringLiteral("Discard your changes?") : QStringLiteral("Discard this note?"),
        edited ? QStringLiteral("Your changes to this note will be lost.") : QStringLiteral("What you wrote will be lost."),
        QStringLiteral("Keep Editing"), QStringLiteral("Discard"), [self] {
            // The qualified call skips this class's own reject, which would find the text still
            // unsaved and ask again.
            if (self)
                self->QDialog::reject();
        });
}

void ProjectNoteEditor::showError(const QString& text)
{
    WindowAlert::open(this, QStringLiteral("saveError"), QStringLiteral("Couldn't save note"),
                      text.isEmpty() ? QStringLiteral("Unknown error") : text, QStringLiteral("OK"));
}

void ProjectNoteEditor::organize()
{
    if (m_organizing || text::trimmedWhitespaceAndNewlines(m_body->toPlainText()).isEmpty())
        return;
    // The draft goes to an agent's model service: a likely secret waits for
    // the user's word first.
    reviewSecrets(QStringLiteral("Send Anyway"), [this] { startOrganizing(); });
}

void ProjectNoteEditor::startOrganizing()
{
    // Checked again because the answer to the secrets alert can arrive long after organize made
    // its own check.
    if (m_organizing)
        return;
    m_organizing = true;
    setOrganizerMessage(std::nullopt);
    m_organize->setText(QString());
    m_organize->setIconSize(QSize(0, 0));
    m_spinner->show();
    m_organize->setEnabled(false);
    // Each run takes a new number, and a result is used only if its number is still the newest.
    // The reply compares it on the main thread.
    const quint64 generation = ++m_organizerGeneration;
    QPointer<ProjectNoteEditor> self(this);
    // The agent may take minutes: a thread of its own; a sheet closed
    // meanwhile drops the result.
    std::thread([organize = m_services.organize, name = m_request.project.name, current = draft(),
                 choice = m_organizerChoice, model = m_organizerModel, self, generation,
                 app = QPointer(QCoreApplication::instance())] {
        // Runs on the worker and may block. The draft was read while the thread's captures were
        // built, on the main thread, and self is only followed inside the queued call below.
        const ProjectNoteOrganizerResult result = organize(name, current, choice, model);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, result] {
                if (!self || self->m_organizerGeneration != generation)
                    return;
                // The button is restored first, whatever the outcome. The flag has to be down
                // before fieldsChanged runs, or the button would stay disabled.
                self->m_organizing = false;
                self->m_spinner->hide();
                self->m_organize->setText(QStringLiteral("Organize with Agent"));
                self->m_organize->setIconSize(QSize(14, 14));
                if (const auto* proposal = std::get_if<ProjectNoteProposal>(&result.value)) {
                    // A proposal replaces title, tags and body as a whole, but nothing is written
                    // to disk until the user saves.
                    self->m_title->setText(proposal->title);
                    self->m_tags->setText(proposal->tags.join(QStringLiteral(", ")));
                    self->m_body->setPlainText(proposal->markdown);
                } else {
                    self->setOrganizerMessage(std::get<ProjectNoteOrganizerResult::Failed>(result.value).message);
                }
                // After a failure no field has changed, so no signal would call this; without it
                // the organize button would stay disabled.
                self->fieldsChanged();
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace orlo
