#include "BridgeFileDialogs.h"

#include "ChromiumJar.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace orlo {

void BridgeFileDialogs::chooseFiles(QWidget* over, bool several, QObject* context, std::function<void(const QStringList&)> chosen)
{
    auto* dialog = new QFileDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setObjectName(QStringLiteral("fileChooserDialog"));
    dialog->setDirectory(QDir::homePath());
    QObject::connect(dialog, &QFileDialog::filesSelected, context, std::move(chosen));
    dialog->open();
}

void BridgeFileDialogs::askWhereToSave(QWidget* over, const QString& pageURL, ChromiumJar* jar, const QString& guid,
                                       const QString& suggestedName)
{
    // Only the name's last part, whatever the page put before it.
    QString name = QFileInfo(QString(suggestedName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    auto* dialog = new QFileDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setObjectName(QStringLiteral("downloadSaveDialog"));
    // It may show over any panel, an agent's too: it says whose download it is.
    const QString host = QUrl(pageURL).host();
    dialog->setWindowTitle(host.isEmpty() ? QStringLiteral("Save a download") : QStringLiteral("Save a download from %1").arg(host));
    // The user's Downloads folder, made when missing (never the program's
    // working folder, which may be a project's).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || folder == QDir::homePath())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(folder);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    QPointer<ChromiumJar> guardedJar = jar;
    QPointer<QWidget> parent = dialog->parentWidget();
    auto picked = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guardedJar, guid, picked, parent](const QString& path) {
        *picked = true;
        if (guardedJar)
            guardedJar->setDownloadDestination(guid, path, parent);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [guardedJar, guid, picked] {
        if (!*picked && guardedJar)
            guardedJar->setDownloadDestination(guid, {});
    });
    dialog->open();
}

} // namespace orlo
