/*
 * Turns a page's file input into a chooser request, and runs the dialogs for picking upload files
 * and for placing a download. A request is built from chromium's mode and the input's attributes,
 * then chooseFiles maps it to a dialog. Both dialogs open without blocking, so results arrive
 * later through signals, by which time the jar or the window may be gone. The save dialog reports
 * to the jar by the download's guid, with a path when one was picked and an empty one otherwise.
 */
#include "BridgeFileDialogs.h"

#include "ChromiumJar.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace orlo {

FileChooserRequest FileChooserRequest::of(const QString& chromiumMode, const QJsonArray& attributes)
{
    FileChooserRequest request;
    // Anything but "selectMultiple" counts as one file.
    request.mode = chromiumMode == QLatin1String("selectMultiple") ? Mode::severalFiles : Mode::oneFile;
    // Names sit at even places with their values after them; a last name without a value is
    // skipped.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
        const QString name = attributes.at(i).toString().toLower();
        if (name == QLatin1String("webkitdirectory"))
            request.mode = Mode::folder;
        else if (name == QLatin1String("accept") && request.extensions.isEmpty())
            request.extensions = extensionsOf(attributes.at(i + 1).toString());
    }
    // A folder is taken whole: no filter applies to it.
    if (request.mode == Mode::folder)
        request.extensions.clear();
    return request;
}

QStringList FileChooserRequest::extensionsOf(const QString& accept)
{
    // What a file name can end with: no wildcard, space, bracket or path.
    static const QRegularExpression plain(QStringLiteral("^[\\w+-]+(\\.[\\w+-]+)*$"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList extensions;
    for (const QString& entry : accept.split(QLatin1Char(','))) {
        for (QString piece : entry.split(QLatin1Char(';'))) {
            piece = piece.trimmed();
            if (piece.startsWith(QLatin1Char('.')))
                piece.remove(0, 1);
            piece = piece.toLower();
            // Pieces go unquoted into the dialog's filter, where a space or bracket would change
            // its meaning. Lowering the case first lets ".JPG,.jpg" count as one.
            if (piece.isEmpty() || piece.size() > 32 || !plain.match(piece).hasMatch() || extensions.contains(piece))
                continue;
            extensions.append(piece);
        }
    }
    return extensions;
}

// Cancelling never calls chosen, so a caller that must answer the page has to notice that some
// other way.
void BridgeFileDialogs::chooseFiles(QWidget* over, const FileChooserRequest& request, QObject* context,
                                    std::function<void(const QStringList&)> chosen)
{
    auto* dialog = new QFileDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    switch (request.mode) {
    case FileChooserRequest::Mode::oneFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileChooserRequest::Mode::severalFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileChooserRequest::Mode::folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : request.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        // The first filter is the one in force at opening; for png and jpg it reads "Files this
        // page accepts (*.png *.jpg)".
        dialog->setNameFilters({QStringLiteral("Files this page accepts (%1)").arg(patterns.join(QLatin1Char(' '))),
                                QStringLiteral("All Files (*)")});
    }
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
    // A name such as "a/b/" leaves nothing after its last slash, and "a/.." leaves "..", which
    // names a folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    auto* dialog = new QFileDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Save mode asks before an existing file is replaced; the jar relies on that, removing the
    // destination without asking again.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setObjectName(QStringLiteral("downloadSaveDialog"));
    // It may show over any panel, an agent's too: it says whose download it is.
    const QString host = QUrl(pageURL).host();
    dialog->setWindowTitle(host.isEmpty() ? QStringLiteral("Save a download") : QStringLiteral("Save a download from %1").arg(host));
    // The user's Downloads folder, made when missing (never the program's
    // working folder, which may be a project's).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt can answer with the home folder itself when no Downloads folder is configured.
    if (folder.isEmpty() || folder == QDir::homePath())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(folder);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    QPointer<ChromiumJar> guardedJar = jar;
    QPointer<QWidget> parent = dialog->parentWidget();
    // finished follows a save as well as a cancel, so this shared flag tells them apart; it needs
    // fileSelected to come first.
    auto picked = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guardedJar, guid, picked, parent](const QString& path) {
        *picked = true;
        if (guardedJar)
            guardedJar->setDownloadDestination(guid, path, parent);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [guardedJar, guid, picked] {
        // An empty path makes the jar cancel the download and delete what had landed; a guid it no
        // longer holds is ignored.
        if (!*picked && guardedJar)
            guardedJar->setDownloadDestination(guid, {});
    });
    dialog->open();
}

} // namespace orlo
