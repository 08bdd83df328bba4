/*
 * Builds a group's header line and one row view per shortcut, all in the constructor, so a changed
 * group needs a new view. The rows' hover callbacks are left unset here for the code that uses
 * rows() to fill in.
 */
#include "Orlo/UI/KeyMap/KeyMapSectionView.h"

#include "Orlo/UI/KeyMap/KeyMapColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orlo {

KeyMapSectionView::KeyMapSectionView(const KeyMapColumn& column, QWidget* parent)
    : QWidget(parent)
    , m_column(column)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    // The side margins equal the row view's horizontal padding, which lines the header up with the
    // row text and chips.
    headerLayout->setContentsMargins(7, 0, 7, 0);
    QFont font = KeyMapColours::font(9.5, QFont::DemiBold);
    auto* title = new QLabel(column.title.toUpper(), header);
    QFont spaced = font;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    title->setFont(spaced);
    auto* count = new QLabel(QString::number(column.rows.size()), header);
    count->setFont(font);
    for (QLabel* label : {title, count}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, KeyMapColours::tertiaryText(this->palette()));
        label->setPalette(palette);
    }
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(count);
    layout->addWidget(header);

    for (const KeyMapRow& row : column.rows) {
        auto* view = new KeyMapRowView(row, this);
        // The list only gives access to the views; as children of this widget they are deleted
        // with it.
        m_rows.append(view);
        layout->addWidget(view);
    }
}

} // namespace orlo
