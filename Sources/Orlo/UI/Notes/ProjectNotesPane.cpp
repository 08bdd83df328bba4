/*
 * Shows a project's notes in two panes: a searchable list on the left and the chosen note rendered
 * as a page on the right. Constructing the pane, typing in the search field, changing the project
 * and saving or deleting a note all lead to reload(), which submits a read, and its result arrives
 * in apply(). apply() settles which note is selected, then refreshes the list, the current row and
 * the reader. The selection is kept as a path, m_selectedPath, and looked up in m_notes whenever a
 * note is needed, so it carries over from one read to the next. Writing happens in a separate
 * editor window, which reports a saved note back by its path.
 */
#include "ProjectNotesPane.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloCore/Notes/ProjectNotesCache.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "Orlo/UI/Chrome/DocumentFileLink.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"
#include "Orlo/UI/Chrome/WindowAlert.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Data roles on a list item: the note's path, which ties a row to a note in m_notes, and the
// ready-made second line that the delegate draws.
constexpr int pathRole = Qt::UserRole;
constexpr int detailRole = Qt::UserRole + 1;

// A row: the title (two lines at most) over the date and the first two tags.
class NoteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Shared by sizeHint() and paint(), so a title is measured in the same font it is drawn in;
    // the same goes for detailFont().
    static QFont titleFont(const QFont& base)
    {
        QFont f = base;
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        return f;
    }
    static QFont detailFont(const QFont& base)
    {
        QFont f = base;
        f.setPixelSize(9);
        return f;
    }

    // Wraps the title in the row width less the 10 pixel margins that paint() leaves on both
    // sides, at least 80, and caps it at two lines. At a width of 260 the title wraps at 240; with
    // a line spacing of 15, a three-line title counts as 30, and a detail line of 11 gives 2 + 30
    // + 4 + 11 + 2 + 8 = 57. paint() uses 6 + 30 + 4 + 11 = 51 of that, so a change to its offsets
    // must be matched here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics title(titleFont(option.font));
        const QRect room(0, 0, qMax(80, option.rect.width() - 20), 1000);
        const int titleHeight =
            qMin(title.boundingRect(room, Qt::TextWordWrap, index.data(Qt::DisplayRole).toString()).height(),
                 2 * title.lineSpacing());
        return {option.rect.width(), 2 + titleHeight + 4 + QFontMetrics(detailFont(option.font)).height() + 2 + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style draws the item from a copy without its text, which leaves background,
        // selection and focus to the platform look. The title and detail are then painted on top;
        // with the text left in, the title would appear twice.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const bool selected = option.state & QStyle::State_Selected;
        QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect area = option.rect.adjusted(10, 6, -10, -4);
        const QFontMetrics title(titleFont(option.font));
        const int titleHeight =
            qMin(title.boundingRect(area, Qt::TextWordWrap, index.data(Qt::DisplayRole).toString()).height(),
                 2 * title.lineSpacing());
        painter->save();
        painter->setFont(titleFont(option.font));
        painter->setPen(ink);
        // A third line of a long title would run into the date, so drawing is clipped to the
        // height of two lines.
        painter->setClipRect(QRect(area.left(), area.top(), area.width(), titleHeight));
        painter->drawText(QRect(area.left(), area.top(), area.width(), titleHeight),
                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        // The detail line lies below the title's clip rectangle and would not show with the clip
        // still on.
        painter->setClipping(false);
        ink.setAlphaF(0.45f);
        painter->setPen(ink);
        painter->setFont(detailFont(option.font));
        const QString detail = index.data(detailRole).toString();
        const QRect line(area.left(), area.top() + titleHeight + 4, area.width(), QFontMetrics(painter->font()).height());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(detail, Qt::ElideRight, line.width()));
        painter->restore();
    }
};


// A centred label in a weakened text colour. The colour is tied to the palette's WindowText role
// with the given alpha instead of being fixed here.
QLabel* faded(const QString& text, qreal alpha, int pixels, QWidget* parent)
{
    QLabel* label = PlainText::label(text, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    PaletteTone::followText(label, QPalette::WindowText, alpha);
    return label;
}

} // namespace

// Fills in the services the caller left out, builds the widgets and starts the first read. The
// order matters: reload() reads m_search and calls m_services.read, so both must exist before it
// runs.
ProjectNotesPane::ProjectNotesPane(Project project, UtilityAgentPolicy::Choice organizerChoice,
                                   std::optional<QString> organizerModel, std::optional<QString> requestedSelection,
                                   Services services, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_organizerChoice(std::move(organizerChoice))
    , m_organizerModel(std::move(organizerModel))
    , m_requestedSelection(std::move(requestedSelection))
    , m_services(std::move(services))
    , m_reads(std::make_unique<LatestOnlyWork>(this))
{
    if (!m_services.read) {
        // Each read lists and checks the folder again; unchanged notes are
        // not parsed again.
        auto cache = std::make_shared<ProjectNotesCache>();
        // The closure shares ownership of the cache, and reload() hands a copy of the closure to
        // its job, so the cache lives as long as either of them needs it.
        m_services.read = [cache](const QString& query, const QString& projectPath) {
            return cache->search(query, projectPath);
        };
    }
    // The test looks at the open function alone: without it the whole set is replaced by the
    // standard one, including a reveal function the caller may have given.
    if (!m_services.editors.open)
        m_services.editors = EditorMenu::Services::standard();
    if (!m_services.remove)
        m_services.remove = [](const ProjectNote& note, const QString& path) { return ProjectNotes::remove(note, path); };
    setObjectName(QStringLiteral("projectNotesPane"));
    buildLayout();
    connect(m_search, &QLineEdit::textChanged, this, [this] { reload(); });
    reload(m_requestedSelection);
}

ProjectNotesPane::~ProjectNotesPane() = default;

// Builds both panes once. Actions in the reader header look up selectedNote() when they are
// triggered, not when they are connected, so they act on the note chosen at that moment.
void ProjectNotesPane::buildLayout()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(split);

    auto* side = new QWidget(split);
    side->setMinimumWidth(210);
    side->setMaximumWidth(360);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->setSpacing(8);
    m_search = new QLineEdit(side);
    m_search->setObjectName(QStringLiteral("searchNotes"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    bar->addWidget(m_search, 1);
    QToolButton* reread = ThemedGlyphs::toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Re-read notes from disk"),
                                     QStringLiteral("reread"), side);
    connect(reread, &QToolButton::clicked, this, [this] { reload(); });
    bar->addWidget(reread);
    QToolButton* create = ThemedGlyphs::toolButton(QStringLiteral("square.and.pencil"), QStringLiteral("New note"),
                                     QStringLiteral("newNote"), side);
    connect(create, &QToolButton::clicked, this, &ProjectNotesPane::startNewNote);
    bar->addWidget(create);
    sideColumn->addLayout(bar);
    auto* line = new QFrame(side);
    line->setFrameShape(QFrame::HLine);
    sideColumn->addWidget(line);

    // Page 0 is the empty state and page 1 the list. showEmptyState() and emptyListText() use
    // these numbers, so the order of the two addWidget() calls must stay.
    m_listStack = new QStackedWidget(side);
    auto* empty = new QWidget(m_listStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    m_emptyText = faded(QString(), 0.65, 11, empty);
    m_emptyText->setObjectName(QStringLiteral("emptyList"));
    emptyColumn->addWidget(m_emptyText);
    auto* createNote = new QPushButton(QStringLiteral("Create a note"), empty);
    createNote->setObjectName(QStringLiteral("createNote"));
    connect(createNote, &QPushButton::clicked, this, &ProjectNotesPane::startNewNote);
    m_createButton = createNote;
    emptyColumn->addWidget(createNote, 0, Qt::AlignCenter);
    emptyColumn->addStretch(1);
    m_listStack->addWidget(empty);
    m_list = new QListWidget(m_listStack);
    m_list->setObjectName(QStringLiteral("notesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view does not take ownership of a delegate; giving it the list as parent is what frees
    // it.
    m_list->setItemDelegate(new NoteRowDelegate(m_list));
    // Rows differ in height, as a title takes one line or two. With uniform sizes the view would
    // apply one row's height to them all.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Reacts to a row the user picks. Changes made by showList() and syncSelection() are ignored
    // through m_applyingList, and a null item means that there is no current row. The path is
    // stored before showReader(), which finds the note through it.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_applyingList || !item)
            return;
        m_selectedPath = item->data(pathRole).toString();
        showReader();
    });
    m_listStack->addWidget(m_list);
    sideColumn->addWidget(m_listStack, 1);
    split->addWidget(side);

    // Page 0 is the "Choose a note" placeholder and page 1 the reader. showReader() and apply()
    // rely on these numbers.
    m_readerStack = new QStackedWidget(split);
    m_readerStack->setMinimumWidth(360);
    auto* none = new QWidget(m_readerStack);
    auto* noneColumn = new QVBoxLayout(none);
    noneColumn->addStretch(1);
    auto* noteIcon = new QLabel(none);
    noteIcon->setAlignment(Qt::AlignCenter);
    noteIcon->setPixmap(SymbolImage::icon(QStringLiteral("note.text"), QColor(128, 128, 128), 32).pixmap(32, 32));
    noneColumn->addWidget(noteIcon);
    QLabel* choose = faded(QStringLiteral("Choose a note to read"), 0.65, 13, none);
    choose->setObjectName(QStringLiteral("emptyReader"));
    noneColumn->addWidget(choose);
    noneColumn->addStretch(1);
    m_readerStack->addWidget(none);

    auto* reading = new QWidget(m_readerStack);
    auto* readingColumn = new QVBoxLayout(reading);
    readingColumn->setContentsMargins(0, 0, 0, 0);
    readingColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(10);
    m_readerTitle = new QLabel(reading);
    m_readerTitle->setObjectName(QStringLiteral("readerTitle"));
    QFont headline = m_readerTitle->font();
    headline.setBold(true);
    m_readerTitle->setFont(headline);
    // A title is free text from a note, so it must not be taken for rich text when it holds
    // something like "<b>".
    m_readerTitle->setTextFormat(Qt::PlainText);
    header->addWidget(m_readerTitle, 1);
    QToolButton* edit = ThemedGlyphs::toolButton(QStringLiteral("pencil"), QStringLiteral("Edit note"), QStringLiteral("editNote"), reading);
    connect(edit, &QToolButton::clicked, this, [this] {
        if (const std::optional<ProjectNote> note = selectedNote())
            openEditor(ProjectNoteEditorRequest::edit(m_project, *note));
    });
    header->addWidget(edit);
    m_openIn = ThemedGlyphs::toolButton(QStringLiteral("arrow.up.forward.app"), QStringLiteral("Open note in editor"),
                          QStringLiteral("openIn"), reading);
    m_openIn->setPopupMode(QToolButton::InstantPopup);
    m_openIn->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_openIn);
    // The menu is filled anew at each opening, since the selected note may have changed since the
    // last one. With no note selected it stays empty.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        if (const std::optional<ProjectNote> note = selectedNote())
            EditorMenu::fill(menu, note->path, std::nullopt, EditorMenu::Scope::file, m_services.editors);
    });
    m_openIn->setMenu(menu);
    header->addWidget(m_openIn);
    QToolButton* reveal = ThemedGlyphs::toolButton(QStringLiteral("folder"), QStringLiteral("Reveal note in File Manager"),
                                     QStringLiteral("revealNote"), reading);
    connect(reveal, &QToolButton::clicked, this, [this] {
        if (const std::optional<ProjectNote> note = selectedNote(); note && m_services.editors.reveal)
            m_services.editors.reveal(note->path);
    });
    header->addWidget(reveal);
    QToolButton* trash = ThemedGlyphs::toolButton(QStringLiteral("trash"), QStringLiteral("Delete note"), QStringLiteral("deleteNote"), reading);
    connect(trash, &QToolButton::clicked, this, [this] {
        if (const std::optional<ProjectNote> note = selectedNote())
            confirmDelete(*note);
    });
    header->addWidget(trash);
    readingColumn->addLayout(header);
    auto* readerLine = new QFrame(reading);
    readerLine->setFrameShape(QFrame::HLine);
    readingColumn->addWidget(readerLine);
    // A note's links to files open nothing: documents and other files are
    // shown in the file manager.
    DocumentView::Callbacks readerLinks;
    // The selected path is read when a link is followed, so the handler set up once here serves
    // whichever note is selected then.
    readerLinks.onFileLink = [this](const QUrl& link) {
        return DocumentFileLink::handle(link, m_selectedPath.value_or(QString()), {});
    };
    m_reader = DocumentView::create(readerLinks, true, reading);
    readingColumn->addWidget(m_reader, 1);
    m_readerStack->addWidget(reading);
    split->addWidget(m_readerStack);
    // Extra width goes to the reader; the list keeps its size unless the user drags the divider.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 600});
}

// A change in the project's other fields is just stored. A new path means another folder of notes,
// so the selection and the search text are dropped before reading again.
void ProjectNotesPane::setProject(const Project& project)
{
    const bool moved = project.path != m_project.path;
    m_project = project;
    if (!moved)
        return;
    m_selectedPath.reset();
    {
        // Without the blocker, clearing the field would emit textChanged and start a read of its
        // own ahead of the one below.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    reload();
}

// A path equal to the last request is ignored, so passing the same value again does not pull the
// user back from a note chosen since. An empty request does start a read, but it leaves the
// current selection alone.
void ProjectNotesPane::setRequestedSelection(const std::optional<QString>& path)
{
    if (path == m_requestedSelection)
        return;
    m_requestedSelection = path;
    reload(path);
}

// Returns a copy of the selected note. The result is empty both when no path is set and when the
// path matches no note in the last read, for example one that the search filters out.
std::optional<ProjectNote> ProjectNotesPane::selectedNote() const
{
    if (!m_selectedPath)
        return std::nullopt;
    for (const ProjectNote& note : m_notes) {
        if (note.path == *m_selectedPath)
            return note;
    }
    return std::nullopt;
}

// Reads the notes for the current search text and, once the result is in, selects the given path
// if there is one. The read function, query and project path are captured by value, so the job
// itself uses no members of the pane.
void ProjectNotesPane::reload(const std::optional<QString>& selecting)
{
    m_reading = true;
    const QString query = m_search->text();
    m_reads->submit([read = m_services.read, query, path = m_project.path] { return read(query, path); },
                    [this, selecting](Result<QList<ProjectNote>> result) {
                        m_reading = false;
                        apply(result, selecting);
                    });
}

// Takes over the result of a read. A failed read empties the list and reader and shows the reason;
// a good one replaces the notes, settles the selection and redraws what changed. Both ways end in
// notesChanged, after the state is complete.
void ProjectNotesPane::apply(const Result<QList<ProjectNote>>& read, const std::optional<QString>& selecting)
{
    if (!read) {
        m_notes.clear();
        m_selectedPath.reset();
        showList();
        showReader();
        showError(read.reason());
        emit notesChanged();
        return;
    }
    // Must be taken before m_notes and m_selectedPath change, as it is what the reader is compared
    // with below.
    const std::optional<ProjectNote> shownBefore = selectedNote();
    const bool sameNotes = m_notes == *read;
    m_notes = *read;
    if (selecting)
        m_selectedPath = selecting;
    // When the selected note is not among the results, the first one takes its place. If "a.md" is
    // open and a search leaves just "b.md", "b.md" becomes the selection, and it stays so after
    // the search is cleared.
    if (!selectedNote())
        m_selectedPath = m_notes.isEmpty() ? std::nullopt : std::optional(m_notes.first().path);
    // A read that changed nothing (a key that kept the same notes) leaves
    // the list and the page as they are.
    if (!sameNotes || !m_listed)
        showList();
    else
        showEmptyState();
    // Needed when the list was not rebuilt: a requested path can select another note although the
    // notes are the same.
    syncSelection();
    // Renders again if the selected note or its content differs. The page check covers a change of
    // project: setProject() drops the path while the reader still shows the old note, so in a new
    // project without notes both sides of the first comparison are empty, yet page 1 must give way
    // to the placeholder.
    if (selectedNote() != shownBefore || m_readerStack->currentIndex() != (shownBefore ? 1 : 0))
        showReader();
    emit notesChanged();
}

// The text of the empty state while that page is showing, and an empty string while the list is.
QString ProjectNotesPane::emptyListText() const
{
    return m_listStack->currentIndex() == 0 ? m_emptyText->text() : QString();
}

// Sets icon, text and button from the search field, then picks the page from m_notes. apply()
// calls it even when the notes are unchanged, because typing into the search of a project without
// notes must turn "No project notes yet" into "No matching notes".
void ProjectNotesPane::showEmptyState()
{
    // "Empty" means no characters at all: a query of spaces is a query.
    const bool noQuery = m_search->text().isEmpty();
    m_emptyIcon->setPixmap(SymbolImage::icon(noQuery ? QStringLiteral("note.text") : QStringLiteral("magnifyingglass"),
                                             QColor(128, 128, 128), 24)
                               .pixmap(24, 24));
    m_emptyText->setText(noQuery ? QStringLiteral("No project notes yet") : QStringLiteral("No matching notes"));
    m_createButton->setVisible(noQuery);
    m_listStack->setCurrentIndex(m_notes.isEmpty() ? 0 : 1);
}

// Rebuilds all rows from m_notes. Clearing the list and setting the current item both emit
// currentItemChanged, so m_applyingList is raised meanwhile; otherwise the rebuild would be taken
// for the user's choice.
void ProjectNotesPane::showList()
{
    showEmptyState();
    m_listed = true;
    m_applyingList = true;
    m_list->clear();
    const QLocale locale;
    for (const ProjectNote& note : std::as_const(m_notes)) {
        auto* item = new QListWidgetItem(OutsideText::line(note.title), m_list);
        item->setData(pathRole, note.path);
        // The day is the user's local one: a note created at 23:30 UTC shows the next day's date
        // at UTC+2.
        QString detail = locale.toString(note.createdAt.toLocalTime().date(), QLocale::ShortFormat);
        if (!note.tags.isEmpty())
            detail += QStringLiteral("  ") + note.tags.mid(0, 2).join(QStringLiteral(" \u00b7 "));
        item->setData(detailRole, detail);
        item->setToolTip(PlainText::tooltip(note.title));
        if (m_selectedPath == note.path)
            m_list->setCurrentItem(item);
    }
    m_applyingList = false;
}

// Makes the row with the selected path the current one, without setting off the handler for a
// user's choice. If no row has that path, the current row is left as it is.
void ProjectNotesPane::syncSelection()
{
    m_applyingList = true;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (m_selectedPath == item->data(pathRole).toString()) {
            m_list->setCurrentItem(item);
            break;
        }
    }
    m_applyingList = false;
}

// Shows the selected note, or the placeholder when there is none.
void ProjectNotesPane::showReader()
{
    const std::optional<ProjectNote> note = selectedNote();
    if (!note) {
        m_readerStack->setCurrentIndex(0);
        return;
    }
    PlainText::setLine(m_readerTitle, note->title);
    m_readerStack->setCurrentIndex(1);
    const QString html = DocumentHTML::page(ProjectNoteMarkdown::render(*note));
    // The base address is the note's folder, and its final slash matters: from "/p/docs/notes/" a
    // relative "a.png" resolves to "/p/docs/notes/a.png", but without the slash to
    // "/p/docs/a.png".
    m_reader->render({html, QUrl::fromLocalFile(QFileInfo(note->path).absolutePath() + QLatin1Char('/')), std::nullopt,
                      std::nullopt});
}

void ProjectNotesPane::startNewNote()
{
    openEditor(ProjectNoteEditorRequest::blank(m_project));
}

// Opens the editor for a new or an existing note. While m_editor is set, a further request is
// ignored, so what is being typed is not replaced.
void ProjectNotesPane::openEditor(const ProjectNoteEditorRequest& request)
{
    if (m_editor)
        return;
    // The editor belongs to the window, not to this pane: the pane goes with
    // its page when the project's page changes, which another window may do
    // while the editor is open, and the editor stays with what was typed.
    QPointer<ProjectNotesPane> self(this);
    // The save callback can run after the pane is gone, so it goes through the guarded pointer. If
    // the pane still exists, it reads again and selects the saved note.
    auto* editor = new ProjectNoteEditor(
        request, m_organizerChoice, m_organizerModel,
        [self](const ProjectNote& saved) {
            if (self)
                self->reload(saved.path);
        },
        m_services.editor, window());
    // The editor deletes itself on closing; the pane does not delete it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    m_editor = editor;
    editor->open();
}

// Asks before removing the note's file. The callback holds its own copy of the note, so it removes
// the one named in the question even if a read changes m_notes or the selection meanwhile. After a
// removal the next read no longer finds the path, and apply() moves on to the first note.
void ProjectNotesPane::confirmDelete(const ProjectNote& note)
{
    WindowAlert::open(this, QStringLiteral("deleteNoteConfirmation"), QStringLiteral("Delete this project note?"),
                      QStringLiteral("\u201c") + note.title + QStringLiteral("\u201d will be removed from docs/notes."),
                      QStringLiteral("Cancel"), QStringLiteral("Delete Note"), [this, note] {
                          if (const Status removed = m_services.remove(note, m_project.path); !removed) {
                              showError(removed.reason());
                              return;
                          }
                          reload();
                      });
}

// Shows a failed read or removal in an alert, with "Unknown error" standing in for an empty reason
// so that the alert has a text.
void ProjectNotesPane::showError(const QString& text)
{
    WindowAlert::open(this, QStringLiteral("notesError"), QStringLiteral("Couldn't update notes"),
                      text.isEmpty() ? QStringLiteral("Unknown error") : text, QStringLiteral("OK"));
}

} // namespace orlo
