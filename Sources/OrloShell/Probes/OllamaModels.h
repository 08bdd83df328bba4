#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/OllamaModelLocation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <variant>

class QObject;

namespace orlo {

// One model the local model server offers.
struct OllamaModel {
    QString name; // with its tag, as the server writes it
    std::optional<QString> parameterSize;
    bool supportsTools = false;
    OllamaModelLocation location = OllamaModelLocation::local;
    bool operator==(const OllamaModel&) const = default;
};

// The server's model list: at least one model, an answer without a usable
// model, or no usable answer at all.
struct OllamaModelList {
    struct Models {
        QList<OllamaModel> models;
        bool operator==(const Models&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Unreachable {
        bool operator==(const Unreachable&) const = default;
    };

    std::variant<Models, Empty, Unreachable> value = Unreachable{};

    static OllamaModelList models(QList<OllamaModel> list) { return {Models{std::move(list)}}; }
    static OllamaModelList empty() { return {Empty{}}; }
    static OllamaModelList unreachable() { return {Unreachable{}}; }
    const QList<OllamaModel>* asModels() const
    {
        const auto* m = std::get_if<Models>(&value);
        return m ? &m->models : nullptr;
    }
    bool isEmpty() const { return std::holds_alternative<Empty>(value); }
    bool isUnreachable() const { return std::holds_alternative<Unreachable>(value); }
    bool operator==(const OllamaModelList&) const = default;
};

// "cloud" when the name's last ":"-separated piece is "cloud" or ends with
// "-cloud"; "local" otherwise.
OllamaModelLocation inferOllamaModelLocation(const QString& name);

// Fetches "GET /api/tags" of a host ("host:port"): the body whatever the HTTP
// status, or a failure (bad address, no connection, time-out). done runs on
// the thread that called.
struct OllamaTransport {
    std::function<void(const QString& host, std::function<void(Result<QByteArray>)> done)> tags;
};

namespace URLSessionOllamaTransport {
// The real transport: one HTTP client of its own, parented to owner, with no
// stored cookies, cache or credentials and a 2-second time-out.
OllamaTransport make(QObject* owner);
} // namespace URLSessionOllamaTransport

namespace OllamaModelsParser {
// The body of "/api/tags" to a model list; anything but an object with a
// "models" array of objects is unreachable.
OllamaModelList parse(const QByteArray& body);
} // namespace OllamaModelsParser

namespace OllamaModels {
// The server's models; every failure becomes unreachable. done runs on the
// transport's thread.
void list(const QString& host, const OllamaTransport& transport, std::function<void(OllamaModelList)> done);
} // namespace OllamaModels

} // namespace orlo
