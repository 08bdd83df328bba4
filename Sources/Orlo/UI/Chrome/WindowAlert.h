#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace orlo::WindowAlert {

// Opens a window-modal alert over the parent's window: the title, the
// message (plain text), a cancel button and, when given, an action button
// in the destructive role that calls `act`. Deleted when it closes.
QMessageBox* open(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
                  const QString& cancel, const QString& action = {}, std::function<void()> act = {});

} // namespace orlo::WindowAlert
