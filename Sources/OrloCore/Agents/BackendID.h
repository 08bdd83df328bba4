#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <variant>

namespace orlo {

// Which service answers an agent's requests.
struct BackendID {
    // An Ollama server at a host and port, kept as text exactly as given.
    struct Ollama {
        QString host;
        bool operator==(const Ollama&) const = default;
    };
    struct Anthropic {
        bool operator==(const Anthropic&) const = default;
    };
    struct OpenAI {
        bool operator==(const OpenAI&) const = default;
    };

    std::variant<Ollama, Anthropic, OpenAI> value = Anthropic{};

    // The local server's default address.
    static QString defaultOllamaHost() { return QStringLiteral("127.0.0.1:11434"); }

    static BackendID ollama(QString host) { return {Ollama{std::move(host)}}; }
    static BackendID anthropic() { return {Anthropic{}}; }
    static BackendID openAI() { return {OpenAI{}}; }
    const Ollama* asOllama() const { return std::get_if<Ollama>(&value); }
    bool isAnthropic() const { return std::holds_alternative<Anthropic>(value); }
    bool isOpenAI() const { return std::holds_alternative<OpenAI>(value); }

    // "ollama:<host>", "anthropic" or "openai".
    QString codedForm() const;
    // Never fails: "ollama:" followed by a host (the default host when nothing
    // follows), "anthropic", "openai"; any other text reads as anthropic.
    static BackendID fromCodedForm(const QString& coded);

    // Stored as a single JSON string of the coded form.
    QJsonValue toJson() const { return codedForm(); }
    // Any string decodes; a value that is not a string is an error.
    static Result<BackendID> fromJson(const QJsonValue& value);

    bool operator==(const BackendID&) const = default;
};

size_t qHash(const BackendID& id, size_t seed = 0) noexcept;

} // namespace orlo
