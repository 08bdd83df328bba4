/*
 * Turns a backend id into one text form and back, and uses that text for JSON and for hashing as
 * well.
 */
#include "BackendID.h"

namespace orlo {

namespace {
const QString ollamaPrefix = QStringLiteral("ollama:");
}

QString BackendID::codedForm() const
{
    if (const Ollama* server = asOllama())
        return ollamaPrefix + server->host;
    if (isOpenAI())
        return QStringLiteral("openai");
    return QStringLiteral("anthropic");
}

BackendID BackendID::fromCodedForm(const QString& coded)
{
    if (coded.startsWith(ollamaPrefix, Qt::CaseSensitive)) {
        const QString host = coded.mid(ollamaPrefix.size());
        return ollama(host.isEmpty() ? defaultOllamaHost() : host);
    }
    if (coded == QLatin1String("anthropic"))
        return anthropic();
    if (coded == QLatin1String("openai"))
        return openAI();
    return anthropic();
}

Result<BackendID> BackendID::fromJson(const QJsonValue& value)
{
    if (!value.isString())
        return Result<BackendID>::failure(QStringLiteral("a backend id must be a string"));
    return fromCodedForm(value.toString());
}

size_t qHash(const BackendID& id, size_t seed) noexcept
{
    // Equal ids have equal coded forms, so the hash agrees with the member-wise operator==.
    return ::qHash(id.codedForm(), seed);
}

} // namespace orlo
