/*
 * Builds the heading and button row for sheets, parenting the widgets to the given dialog or
 * widget, which then owns them.
 */
#include "Orlo/UI/Sidebar/SheetLayout.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace orlo::SheetLayout {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

Buttons addCancelRow(QDialog* dialog, QBoxLayout* column, const QString& confirm)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    Buttons buttons;
    buttons.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
    // from the confirming button.
    buttons.cancel->setAutoDefault(false);
    buttons.confirm = new QPushButton(confirm, dialog);
    buttons.confirm->setDefault(true);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.confirm);
    column->addLayout(row);
    // Only Cancel is connected here; callers connect the confirming button to their own checks.
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

} // namespace orlo::SheetLayout
