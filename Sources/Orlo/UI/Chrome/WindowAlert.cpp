/*
 * Builds a message box with an optional destructive action and a cancel button, gives cancel the
 * keys and the focus, and opens it without blocking the caller.
 */
#include "WindowAlert.h"

#include "PlainText.h"

#include <QMessageBox>
#include <QPushButton>

namespace orlo::WindowAlert {

QMessageBox* open(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
                  const QString& cancel, const QString& action, std::function<void()> act)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, QString(), QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    // The returned pointer dangles once the box closes, so a caller that keeps it needs a
    // QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    PlainText::setMessage(box, title, message);
    if (!action.isEmpty()) {
        QPushButton* go = box->addButton(action, QMessageBox::DestructiveRole);
        // The handler keeps its own copy of `act`, since open() returns before a button is
        // pressed.
        QObject::connect(go, &QPushButton::clicked, box, [act] {
            if (act)
                act();
        });
    }
    makeCancelDefault(box, box->addButton(cancel, QMessageBox::RejectRole));
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

void makeCancelDefault(QMessageBox* box, QPushButton* cancel)
{
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    cancel->setFocus();
}

} // namespace orlo::WindowAlert
