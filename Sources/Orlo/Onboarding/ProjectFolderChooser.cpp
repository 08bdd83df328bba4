/*
 * Runs a blocking folder picker that starts in the home directory and gives back one path.
 */
#include "ProjectFolderChooser.h"

#include <QDir>
#include <QFileDialog>

namespace orlo::ProjectFolderChooser {

QString choose(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Add Project"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("onboardingFolderChooser"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Project"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec() runs its own event loop, so the caller waits here until the dialog closes; dismissing
    // it and accepting with nothing selected both return empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace orlo::ProjectFolderChooser
