#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace orlo::WindowAlert {

// Opens a window-modal alert over the parent's window: the title, the
// message (plain text), a cancel button and, when given, an action button
// in the destructive role that calls `act`. Cancel is the default, focused
// and Escape button. Deleted when it closes.
QMessageBox* open(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
                  const QString& cancel, const QString& action = {}, std::function<void()> act = {});

// Makes `cancel` the button Return and Escape press and the one holding the
// focus when the box opens: no key takes an alert's action unasked.
void makeCancelDefault(QMessageBox* box, QPushButton* cancel);

} // namespace orlo::WindowAlert
