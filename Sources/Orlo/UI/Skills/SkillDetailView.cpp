/*
 * Shows one skill as a column of parts: head, warnings, audience grid, error, read-only note and
 * fork offer. setContent() stores the content and rebuild() replaces every part, so nothing is
 * updated in place and whatever must survive, such as the grid's keyboard focus, has to be carried
 * over by hand. Toggles and forks leave as signals; the view changes only when setContent() brings
 * different content.
 */
#include "Orlo/UI/Skills/SkillDetailView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillColours.h"
#include "Orlo/UI/Skills/SkillRowModel.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// A symbol drawn at a fixed size in one colour.
class Glyph : public QWidget {
public:
    Glyph(QString symbol, QColor colour, int size, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_colour(std::move(colour)), m_size(size)
    {
        // One pixel is left free on each side: size 10 makes a 12 by 12 widget with the symbol at
        // (1, 1).
        setFixedSize(size + 2, size + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SymbolImage::paint(painter, m_symbol, QRectF(1, 1, m_size, m_size), m_colour);
    }

private:
    QString m_symbol;
    QColor m_colour;
    int m_size;
};

// The text's colour follows the theme.
QLabel* label(const QString& text, qreal points, PaletteTone::Tone tone, QWidget* parent, bool mono = false, bool selectable = false)
{
    auto* result = new QLabel(text, parent);
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : result->font();
    font.setPointSizeF(points);
    result->setFont(font);
    // The tone is a function of the palette rather than a finished colour, so it can be worked out
    // again when the theme changes.
    PaletteTone::follow(result, QPalette::WindowText, std::move(tone));
    // Skill names, paths and descriptions are shown literally; by default QLabel would render text
    // that looks like HTML as rich text.
    result->setTextFormat(Qt::PlainText);
    if (selectable)
        result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return result;
}

// A symbol and its text on one line; the text takes the rest of the width.
QWidget* lineWith(QWidget* parent, QWidget* symbol, QLabel* text, int spacing)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // Callers may pass both widgets without a parent; from here on the line owns them and deletes
    // them with itself.
    symbol->setParent(line);
    text->setParent(line);
    // Aligned to the top, the symbol stays beside the first line when the text wraps.
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return line;
}

} // namespace

SkillDetailView::SkillDetailView(QWidget* parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(12);
}

std::optional<QString> SkillDetailView::readOnlyNote(const SkillSource& source)
{
    // Library and repository skills return no note. For the others the owner fills the sentence,
    // so a plugin named "foo" gives "Read-only — foo owns these files."
    QString owner;
    switch (source.kind) {
    case SkillSource::Kind::plugin: owner = source.name; break;
    case SkillSource::Kind::builtin: owner = QStringLiteral("built-in"); break;
    case SkillSource::Kind::unmanaged: owner = QStringLiteral("unmanaged"); break;
    case SkillSource::Kind::library:
    case SkillSource::Kind::repo: return std::nullopt;
    }
    return QStringLiteral("Read-only — %1 owns these files.").arg(owner);
}

void SkillDetailView::setContent(const Content& content)
{
    // Equal content keeps the present widgets, with their text selection and focus. m_built lets
    // the first call through even when it passes content equal to a default Content.
    if (m_built && content == m_content)
        return;
    m_content = content;
    rebuild();
}

void SkillDetailView::rebuild()
{
    m_built = true;
    // The grid's keyboard focus carries over to the new one.
    const bool gridHadFocus = m_grid && m_grid->hasFocus();
    // Both values are read before the loop below, because hiding the old grid takes its focus
    // away. The first build has no grid and starts at {0, 0}.
    const std::pair<int, int> focusedCell = m_grid ? m_grid->focusedCell() : std::pair{0, 0};
    // Old parts go once control returns to the event loop: the one that
    // asked for this (a pressed cell) may still be handling its click.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        // The trailing stretch is an item without a widget, so only the item itself is deleted.
        if (QWidget* widget = item->widget()) {
            // Deletion comes later, so without this the old part would stay visible together with
            // the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting a layout item does not delete
        // its widget.
        delete item;
    }
    // The old grid still exists until its deferred deletion, but nothing below may use it.
    m_grid = nullptr;
    const PaletteTone::Tone primary = [](const QPalette& p) { return ChromeColours::primary(p); };
    const PaletteTone::Tone secondary = [](const QPalette& p) { return ChromeColours::secondary(p); };
    const PaletteTone::Tone tertiary = [](const QPalette& p) { return ChromeColours::tertiary(p); };
    const PaletteTone::Tone orange = [](const QPalette&) { return ChromeColours::orange(); };
    // A reference into m_content, valid only until the next setContent(); anything that outlives
    // this method needs a copy.
    const Skill& skill = m_content.skill;

    // The head.
    auto* head = new QWidget(this);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(3);
    QLabel* name = label(skill.name, 14, primary, head);
    // label() sets only family and size, so the weight is added to the font it chose.
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    headColumn->addWidget(name);
    QLabel* path = label(skill.path, 10, secondary, head, true, true);
    path->setWordWrap(true);
    headColumn->addWidget(path);
    if (skill.externalTarget) {
        QLabel* target = label(QStringLiteral("→ ") + *skill.externalTarget, 10, tertiary, head, true, true);
        target->setWordWrap(true);
        headColumn->addWidget(target);
    }
    if (!skill.description.isEmpty()) {
        headColumn->addSpacing(2);
        QLabel* description = label(skill.description, 10.5, secondary, head);
        description->setWordWrap(true);
        headColumn->addWidget(description);
    }
    m_column->addWidget(head);

    // Warnings.
    if (!skill.warnings.isEmpty()) {
        auto* warnings = new QWidget(this);
        auto* list = new QVBoxLayout(warnings);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(3);
        for (const SkillWarning& warning : skill.warnings) {
            QLabel* text = label(SkillRowModel::warningText(warning), 10.5, orange, nullptr);
            text->setWordWrap(true);
            // The glyph and the text are created without a parent; lineWith() adopts both.
            list->addWidget(lineWith(warnings, new Glyph(QStringLiteral("exclamationmark.triangle.fill"), ChromeColours::orange(), 10, nullptr), text, 5));
        }
        m_column->addWidget(warnings);
    }

    // The audience grid and the notes of its blocked cells.
    auto* audience = new QWidget(this);
    auto* audienceColumn = new QVBoxLayout(audience);
    audienceColumn->setContentsMargins(0, 0, 0, 0);
    audienceColumn->setSpacing(4);
    m_grid = new SkillAudienceGrid(audience);
    m_grid->setRows(m_content.agents, m_content.rows, skill.isEditable());
    // Must follow setRows(), as the cell is clamped to the rows present: {3, 1} becomes {1, 1} in
    // a grid of 2 rows and 2 agents, but on a still empty grid it would collapse to {0, 0}.
    m_grid->setFocusedCell(focusedCell);
    // Signal to signal: the grid's request is passed on with its scope, agent and current state
    // unchanged.
    connect(m_grid, &SkillAudienceGrid::toggleRequested, this, &SkillDetailView::toggleRequested);
    audienceColumn->addWidget(m_grid);
    for (const QString& note : m_content.blockedNotes) {
        QLabel* text = label(note, 10, orange, audience);
        text->setWordWrap(true);
        audienceColumn->addWidget(text);
    }
    m_column->addWidget(audience);

    if (m_content.writeError) {
        QLabel* error = label(*m_content.writeError, 10.5, [](const QPalette&) { return ChromeColours::red(); }, this);
        error->setWordWrap(true);
        // The name lets findChild() pick this label out from the others.
        error->setObjectName(QStringLiteral("writeError"));
        m_column->addWidget(error);
    }
    if (const std::optional<QString> note = readOnlyNote(skill.source)) {
        QLabel* text = label(*note, 10.5, secondary, this);
        text->setWordWrap(true);
        m_column->addWidget(text);
    }
    if (skill.source.kind == SkillSource::Kind::plugin) {
        auto* fork = new QWidget(this);
        auto* forkColumn = new QVBoxLayout(fork);
        forkColumn->setContentsMargins(0, 2, 0, 0);
        forkColumn->setSpacing(3);
        auto* button = new QPushButton(QStringLiteral("Fork into library"), fork);
        QFont small = button->font();
        small.setPointSizeF(10);
        button->setFont(small);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The button keeps its own copy: a slot on forkRequested() may call setContent() and
        // overwrite m_content.skill while the signal's argument is still in use.
        const Skill forked = skill;
        connect(button, &QPushButton::clicked, this, [this, forked] { emit forkRequested(forked); });
        forkColumn->addWidget(button, 0, Qt::AlignLeft);
        QLabel* text = label(forkNote, 10, secondary, fork);
        text->setWordWrap(true);
        forkColumn->addWidget(text);
        m_column->addWidget(fork);
    }
    // Takes up the spare height, so the parts stay together at the top.
    m_column->addStretch(1);
    // Done last, when the new grid has its rows and its place in the column, so someone working by
    // keyboard can go on from the same cell after a toggle.
    if (gridHadFocus)
        m_grid->setFocus();
}

} // namespace orlo
