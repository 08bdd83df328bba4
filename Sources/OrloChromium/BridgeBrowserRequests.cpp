#include "BridgeBrowser.h"

#include "ChromiumJar.h"

#include "OrloCore/Browser/NavigatorFailure.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>


// What the bridge answers for the page itself: the requests a pin or a
// navigation filter holds, loads that fail or stall, the file chooser and
// downloads.

namespace orlo {

void BridgeBrowser::applyFetch()
{
    if (m_privateSession.isEmpty())
        return;
    const bool wanted = m_pinnedOrigin.has_value() || m_filter != nullptr;
    if (wanted == m_fetchEnabled)
        return;
    m_fetchEnabled = wanted;
    if (!wanted) {
        m_jar->call(QStringLiteral("Fetch.disable"), {}, m_privateSession);
        return;
    }
    // A pinned page has every request checked; a filtered one its documents.
    QJsonObject pattern{{QStringLiteral("urlPattern"), QStringLiteral("*")}, {QStringLiteral("requestStage"), QStringLiteral("Request")}};
    if (!m_pinnedOrigin)
        pattern.insert(QStringLiteral("resourceType"), QStringLiteral("Document"));
    // The first navigation waits until the requests are checked.
    m_fetchPending = !m_live;
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Fetch.enable"), {{QStringLiteral("patterns"), QJsonArray{pattern}}}, m_privateSession,
                [self](const QJsonObject&, const QJsonObject&) {
                    if (!self || !self->m_fetchPending)
                        return;
                    self->m_fetchPending = false;
                    self->becomeLive();
                });
}

void BridgeBrowser::requestPaused(const QJsonObject& params)
{
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const QString url = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    const bool isDocument = params.value(QStringLiteral("resourceType")).toString() == QLatin1String("Document");
    const bool isMainFrame = params.value(QStringLiteral("frameId")).toString() == m_targetId;
    QString refusal;
    if (!admits(url))
        refusal = QStringLiteral("BlockedByClient");
    else if (m_filter && isDocument && isMainFrame && !m_filter(m_filterCtx, url.toUtf8().constData()))
        refusal = QStringLiteral("Aborted");
    if (refusal.isEmpty())
        m_jar->call(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}}, m_privateSession);
    else
        m_jar->call(QStringLiteral("Fetch.failRequest"),
                    {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), refusal}}, m_privateSession);
}

void BridgeBrowser::fileChooserOpened(const QJsonObject& params)
{
    const int node = params.value(QStringLiteral("backendNodeId")).toInt();
    const bool several = params.value(QStringLiteral("mode")).toString() == QLatin1String("selectMultiple");
    auto* dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setObjectName(QStringLiteral("fileChooserDialog"));
    dialog->setDirectory(QDir::homePath());
    QPointer<BridgeBrowser> self(this);
    connect(dialog, &QFileDialog::filesSelected, this, [self, node](const QStringList& files) {
        if (!self || self->m_privateSession.isEmpty())
            return;
        self->m_jar->call(QStringLiteral("DOM.setFileInputFiles"),
                          {{QStringLiteral("files"), QJsonArray::fromStringList(files)}, {QStringLiteral("backendNodeId"), node}},
                          self->m_privateSession);
    });
    dialog->open();
}

void BridgeBrowser::downloadWillBegin(const QString& guid, const QString& suggestedName)
{
    // Only the name's last part, whatever the page put before it.
    QString name = QFileInfo(QString(suggestedName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    auto* dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setObjectName(QStringLiteral("downloadSaveDialog"));
    // It may show over any panel, an agent's too: it says whose download it is.
    const QString host = QUrl(m_url).host();
    dialog->setWindowTitle(host.isEmpty() ? QStringLiteral("Save a download") : QStringLiteral("Save a download from %1").arg(host));
    // The user's Downloads folder, made when missing (never the program's
    // working folder, which may be a project's).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || folder == QDir::homePath())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(folder);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    QPointer<ChromiumJar> jar = m_jar;
    QPointer<QWidget> over = dialog->parentWidget();
    auto chosen = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, dialog, [jar, guid, chosen, over](const QString& path) {
        *chosen = true;
        if (jar)
            jar->setDownloadDestination(guid, path, over);
    });
    connect(dialog, &QDialog::finished, dialog, [jar, guid, chosen] {
        if (!*chosen && jar)
            jar->setDownloadDestination(guid, {});
    });
    dialog->open();
}

void BridgeBrowser::networkEvent(const QString& method, const QJsonObject& params)
{
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    if (method == QLatin1String("Network.requestWillBeSent")) {
        if (params.value(QStringLiteral("type")).toString() == QLatin1String("Document")
            && params.value(QStringLiteral("frameId")).toString() == m_targetId) {
            m_documentRequest = requestId;
            m_documentURL = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
            m_documentError.clear();
            m_documentDone = false;
        }
    } else if (method == QLatin1String("Network.loadingFinished")) {
        if (requestId == m_documentRequest)
            m_documentDone = true;
    } else if (method == QLatin1String("Network.loadingFailed")) {
        if (requestId == m_documentRequest && !m_documentDone) {
            m_documentDone = true;
            // A load replaced by another, or turned into a download, is no
            // failure.
            const QString error = params.value(QStringLiteral("errorText")).toString();
            if (!params.value(QStringLiteral("canceled")).toBool() && error != QLatin1String("net::ERR_ABORTED")) {
                m_documentError = error;
                reportFailure(ORLO_CEF_FAILURE_LOAD, m_documentURL, error);
            }
        }
    }
    // Whatever the page receives keeps its load alive.
    if (m_loadWatch.isActive())
        m_loadWatch.start();
}

void BridgeBrowser::loadTimedOut()
{
    if (!m_live || m_privateSession.isEmpty() || !m_jar)
        return;
    m_jar->call(QStringLiteral("Page.stopLoading"), {}, m_privateSession);
    // A document that came whole shows what it has; one that stalled failed.
    if (!m_documentRequest.isEmpty() && !m_documentDone) {
        m_documentDone = true;
        reportFailure(ORLO_CEF_FAILURE_TIMEOUT, m_documentURL.isEmpty() ? m_url : m_documentURL,
                      QStringLiteral("net::ERR_TIMED_OUT"));
    }
}

void BridgeBrowser::reportFailure(int kind, const QString& url, const QString& text)
{
    if (!m_onFailure || (!m_token.isEmpty() && url.contains(m_token)))
        return;
    const QByteArray address = url.toUtf8();
    const QByteArray message = text.toUtf8();
    m_onFailure(m_failureCtx, kind, address.constData(), message.constData());
}

} // namespace orlo
