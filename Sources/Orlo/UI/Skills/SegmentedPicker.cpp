/*
 * Shows exclusive checkable buttons in a row, with each button's id in the group equal to its
 * title's index. New titles rebuild the buttons and carry the chosen index over as far as it still
 * fits.
 */
#include "Orlo/UI/Skills/SegmentedPicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace orlo {

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setTitles(titles);
}

void SegmentedPicker::setTitles(const QStringList& titles)
{
    // The group test lets the constructor's call through even when its list is empty and so equals
    // m_titles.
    if (titles == m_titles && m_group)
        return;
    const int chosenBefore = current();
    m_titles = titles;
    // Deleting the group does not delete its buttons, so the loop below removes them along with
    // their layout items.
    delete m_group;
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(titles.at(i));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(segment, i);
        layout()->addWidget(segment);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
    // With index 2 chosen, two new titles give index 1; no earlier choice (-1) gives 0. Checking
    // by code does not emit idClicked, so chosen stays silent.
    setCurrent(std::max(0, std::min(chosenBefore, int(titles.size()) - 1)));
}

int SegmentedPicker::current() const
{
    return m_group ? m_group->checkedId() : -1;
}

void SegmentedPicker::setCurrent(int index)
{
    if (QAbstractButton* button = m_group ? m_group->button(index) : nullptr)
        button->setChecked(true);
}

} // namespace orlo
