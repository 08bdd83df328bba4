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
    box->setText(alert.title);
    box->setInformativeText(alert.text);
    box->setTextFormat(Qt::PlainText);
    QPushButton* confirm = nullptr;
    if (alert.confirm.isEmpty()) {
        box->addButton(QMessageBox::Ok);
    } else {
        confirm = box->addButton(alert.confirm, QMessageBox::DestructiveRole);
        box->addButton(alert.cancel, QMessageBox::RejectRole);
    }
    if (alert.checkbox)
        box->setCheckBox(new QCheckBox(*alert.checkbox, box));
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, done] {
        SidebarDialogs::Answer answer;
        answer.confirmed = confirm && box->clickedButton() == confirm;
        answer.checked = box->checkBox() && box->checkBox()->isChecked();
        if (done)
            done(answer);
    });
    box->open();
}

// The plain form of the new-workstream sheet: a name and "Create".
void askWorkstreamName(QWidget* parent, const QString& parentName, std::function<void(const QString&)> done)
{
    auto* sheet = new QDialog(parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("New Workstream"));
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(SheetLayout::heading(QStringLiteral("New workstream of ") + parentName, sheet));
    auto* name = new QLineEdit(sheet);
    name->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(name);
    const SheetLayout::Buttons buttons = SheetLayout::addCancelRow(sheet, column, QStringLiteral("Create"));
    buttons.confirm->setEnabled(false);
    QObject::connect(name, &QLineEdit::textChanged, sheet,
                     [confirm = buttons.confirm](const QString& text) { confirm->setEnabled(!text.trimmed().isEmpty()); });
    QObject::connect(buttons.confirm, &QPushButton::clicked, sheet, [sheet, name, done] {
        const QString text = name->text().trimmed();
        if (text.isEmpty())
            return;
        sheet->accept();
        if (done)
            done(text);
    });
    sheet->open();
}

// The plain form of the fork sheet: the brief as the agent proposed it,
// started where it asked, or declined.
void askFork(QWidget* parent, const ForkSheetModel& model,
             std::function<void(const QString&, const QString&, ForkPlacement, const QString&)> confirm,
             std::function<void()> decline)
{
    const SidebarDialogs::Alert alert{model.parentTitle + QStringLiteral(" proposes a fork"), model.brief,
                                      QStringLiteral("Start Fork"), QStringLiteral("Decline")};
    showAlert(parent, alert, [model, confirm, decline](SidebarDialogs::Answer answer) {
        if (answer.confirmed) {
            if (confirm)
                confirm(model.projectId, model.brief, model.placement, model.suggestedBranch);
        } else if (decline) {
            decline();
        }
    });
}

} // namespace

SidebarDialogs SidebarDialogs::defaults()
{
    SidebarDialogs dialogs;
    dialogs.alert = showAlert;
    dialogs.newWorkstream = askWorkstreamName;
    dialogs.fork = askFork;
    return dialogs;
}

} // namespace orlo
