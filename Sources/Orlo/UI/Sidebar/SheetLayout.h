#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// The parts the sidebar's sheets share: a bold plain-text heading and a
// trailing row of Cancel and the sheet's default button.
namespace orlo::SheetLayout {

QLabel* heading(const QString& text, QWidget* parent);

struct Buttons {
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};
// Cancel rejects the dialog; the confirming button answers Return.
Buttons addCancelRow(QDialog* dialog, QBoxLayout* column, const QString& confirm);

} // namespace orlo::SheetLayout
