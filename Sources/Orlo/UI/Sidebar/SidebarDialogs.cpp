/*
 * Builds the sidebar's default dialogs as a set of replaceable functions: a message box for alerts
 * and a sheet that asks for a new workstream. Both open without blocking and delete themselves on
 * close. Each takes a callback for its result, so a caller continues in that callback and not
 * after the call.
 */
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "Orlo/UI/NewPanel/NewWorkstreamSheet.h"
#include "Orlo/UI/Sidebar/SheetLayout.h"
#include "Orlo/UI/Sidebar/SidebarContext.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// A window-modal message box on the parent's window, or application-modal
// when the parent has none shown; the answer comes after it closes.
void showAlert(QWidget* parent, const SidebarDialogs::Alert& alert, std::function<void(SidebarDialogs::Answer)> done)
{
    const bool hasWindow = parent && parent->window() && parent->window()->isVisible();
    auto* box = new QMessageBox(hasWindow ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(hasWindow ? Qt::WindowModal : Qt::ApplicationModal);
    PlainText::setMessage(box, alert.title, alert.text);
    QPushButton* confirm = nullptr;
    // An empty confirm text makes a plain notice with only an OK button; confirm then stays null
    // and the answer is never confirmed.
    if (alert.confirm.isEmpty()) {
        box->addButton(QMessageBox::Ok);
    } else {
        confirm = box->addButton(alert.confirm, QMessageBox::DestructiveRole);
        WindowAlert::makeCancelDefault(box, box->addButton(alert.cancel, QMessageBox::RejectRole));
    }
    if (alert.checkbox)
        box->setCheckBox(new QCheckBox(*alert.checkbox, box));
    // The box still exists while finished is emitted, because delete-on-close defers the deletion,
    // so its button and checkbox can be read here.
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, done] {
        SidebarDialogs::Answer answer;
        // A notice has no confirm button, and the null test keeps a null clickedButton from
        // counting as a match.
        answer.confirmed = confirm && box->clickedButton() == confirm;
        answer.checked = box->checkBox() && box->checkBox()->isChecked();
        if (done)
            done(answer);
    });
    box->open();
}

} // namespace

SidebarDialogs SidebarDialogs::defaults()
{
    SidebarDialogs dialogs;
    dialogs.alert = showAlert;
    dialogs.newWorkstream = [](QWidget* parent, const QString& parentName, std::function<void(const QString&)> done) {
        auto* sheet = new NewWorkstreamSheet(parentName, false, std::move(done), parent ? parent->window() : nullptr);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    // The fork sheet comes from the composition root (SidebarWiring).
    return dialogs;
}

} // namespace orlo
