/*
 * Serves chromium's requests to the bridge over the browser's private DevTools session. applyFetch
 * switches request interception on or off, and requestPaused then answers what chromium holds
 * back, by the pin first and the filter second. fileChooserOpened leads from a file input to a
 * dialog and back in two asynchronous steps, while downloadWillBegin just passes its download on
 * to the save dialog. The callbacks hold the browser through a QPointer, as it can be gone by the
 * time an answer comes.
 */
#include "BridgeBrowser.h"

#include "BridgeFileDialogs.h"
#include "ChromiumJar.h"

#include <QJsonArray>
#include <QJsonObject>

// What the bridge answers for the page itself: the requests a pin or a
// navigation filter holds, the file chooser and downloads.

namespace orlo {

// Brings chromium's interception in line with the pin and the filter. It does nothing until there
// is a private session, and m_fetchEnabled holds what was last asked of chromium, so a call that
// changes nothing sends no command.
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
                    // Clearing the flag makes a later answer stop here, so becomeLive is not
                    // called twice for one wait. On a page already live the flag was never set,
                    // and a filter set then changes only the interception.
                    if (!self || !self->m_fetchPending)
                        return;
                    self->m_fetchPending = false;
                    self->becomeLive();
                });
}

// Gives each paused request one answer, since chromium holds it until it is continued or failed.
// The main frame's id equals the target's id: a document in an iframe has another frameId, so it
// must pass admits but is not put to the filter.
void BridgeBrowser::requestPaused(const QJsonObject& params)
{
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const QString url = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    const bool isDocument = params.value(QStringLiteral("resourceType")).toString() == QLatin1String("Document");
    const bool isMainFrame = params.value(QStringLiteral("frameId")).toString() == m_targetId;
    QString refusal;
    // The filter is asked only about an address that admits let through. The UTF-8 text it is
    // given lives only for the call.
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
    const QString mode = params.value(QStringLiteral("mode")).toString();
    // Chromium tells one file or several; the input itself says whether it
    // takes a folder and which files it accepts.
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("DOM.describeNode"), {{QStringLiteral("backendNodeId"), node}}, m_privateSession,
                [self, node, mode](const QJsonObject& result, const QJsonObject& error) {
                    // An input already gone takes no files.
                    if (!self || !self->m_jar || self->m_privateSession.isEmpty() || !error.isEmpty())
                        return;
                    const QJsonArray attributes =
                        result.value(QStringLiteral("node")).toObject().value(QStringLiteral("attributes")).toArray();
                    // The browser may close or lose its session while the dialog is open, so the
                    // answer checks all of it again before it uses the node.
                    BridgeFileDialogs::chooseFiles(self->m_parent ? self->m_parent->window() : nullptr,
                                                   FileChooserRequest::of(mode, attributes), self,
                                                   [self, node](const QStringList& files) {
                                                       if (!self || !self->m_jar || self->m_privateSession.isEmpty())
                                                           return;
                                                       // A folder's files, with their paths under it, are
                                                       // chromium's to list.
                                                       self->m_jar->call(QStringLiteral("DOM.setFileInputFiles"),
                                                                         {{QStringLiteral("files"), QJsonArray::fromStringList(files)},
                                                                          {QStringLiteral("backendNodeId"), node}},
                                                                         self->m_privateSession);
                                                   });
                });
}

void BridgeBrowser::downloadWillBegin(const QString& guid, const QString& suggestedName)
{
    BridgeFileDialogs::askWhereToSave(m_parent ? m_parent->window() : nullptr, m_url, m_jar, guid, suggestedName);
}

} // namespace orlo
