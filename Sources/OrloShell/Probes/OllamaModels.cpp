/*
 * Fetches the server's model list and sorts the outcome into models, empty or unreachable. The
 * list function calls the transport, whose real form sends a GET through OllamaHttp, and passes
 * the body to the parser. The parser is strict about the outer shape but lenient about single
 * entries: a wrong structure rejects the whole answer, while an entry without a name is only left
 * out.
 */
#include "OrloShell/Probes/OllamaModels.h"

#include "OrloShell/Probes/OllamaHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace orlo {

OllamaModelLocation inferOllamaModelLocation(const QString& name)
{
    // Without a colon the section is the whole name, so "x-cloud" counts as cloud just as
    // "x:120b-cloud" does, while "cloud:8b" has the tag "8b" and is local.
    const QString tag = name.section(u':', -1);
    if (tag == QStringLiteral("cloud") || tag.endsWith(QStringLiteral("-cloud")))
        return OllamaModelLocation::cloud;
    return OllamaModelLocation::local;
}

namespace URLSessionOllamaTransport {

OllamaTransport make(QObject* owner)
{
    // Turns null once the owner has deleted the client, so a transport that outlives it fails
    // instead of using a dead pointer.
    QPointer<QNetworkAccessManager> client = OllamaHttp::makeClient(owner);
    OllamaTransport transport;
    transport.tags = [client](const QString& host, std::function<void(Result<QByteArray>)> done) {
        const auto url = OllamaHttp::endpoint(host, QStringLiteral("/api/tags"));
        if (!url) {
            done(Result<QByteArray>::failure(QStringLiteral("bad URL")));
            return;
        }
        OllamaHttp::send(client, "GET", *url, {}, [done = std::move(done)](Result<OllamaHttp::Reply> reply) {
            if (!reply.ok()) {
                done(Result<QByteArray>::failure(reply.reason()));
                return;
            }
            // The HTTP status is dropped here, so an error page is recognised only by its body
            // lacking a "models" array.
            done(reply->body);
        });
    };
    return transport;
}

} // namespace URLSessionOllamaTransport

namespace OllamaModelsParser {

OllamaModelList parse(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return OllamaModelList::unreachable();
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!models.isArray())
        return OllamaModelList::unreachable();
    const QJsonArray array = models.toArray();
    // Checked in full before anything is built: a single element that is no object makes the
    // answer unreachable, even after valid models.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return OllamaModelList::unreachable();
    }

    QList<OllamaModel> list;
    for (const QJsonValue& element : array) {
        const QJsonObject entry = element.toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        // Only a missing or non-text name skips the entry; an empty text is kept.
        if (!name.isString())
            continue;
        OllamaModel model;
        model.name = name.toString();
        const QJsonValue details = entry.value(QStringLiteral("details"));
        if (details.isObject()) {
            const QJsonValue size = details.toObject().value(QStringLiteral("parameter_size"));
            if (size.isString())
                model.parameterSize = size.toString();
        }
        const QJsonValue capabilities = entry.value(QStringLiteral("capabilities"));
        if (capabilities.isArray()) {
            bool allStrings = true;
            bool tools = false;
            for (const QJsonValue& capability : capabilities.toArray()) {
                // One non-text element spoils the whole list: ["completion", "tools"] supports
                // tools, ["tools", 3] does not. toString gives an empty string for such an
                // element, so the comparison below is harmless.
                allStrings = allStrings && capability.isString();
                tools = tools || capability.toString() == QStringLiteral("tools");
            }
            model.supportsTools = allStrings && tools;
        }
        model.location = inferOllamaModelLocation(model.name);
        list.append(model);
    }
    // Reached both for an empty array and for one whose entries all lacked names, which keeps the
    // models state at one model or more.
    if (list.isEmpty())
        return OllamaModelList::empty();
    return OllamaModelList::models(std::move(list));
}

} // namespace OllamaModelsParser

namespace OllamaModels {

void list(const QString& host, const OllamaTransport& transport, std::function<void(OllamaModelList)> done)
{
    // An empty function would throw when called, so it is reported as unreachable, before list
    // returns.
    if (!transport.tags) {
        done(OllamaModelList::unreachable());
        return;
    }
    transport.tags(host, [done = std::move(done)](Result<QByteArray> body) {
        done(body.ok() ? OllamaModelsParser::parse(*body) : OllamaModelList::unreachable());
    });
}

} // namespace OllamaModels

} // namespace orlo
