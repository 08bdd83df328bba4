/*
 * Reads two script files as strict UTF-8 and joins them into one source, which is kept for the
 * whole process when it comes from the embedded resources.
 */
#include "OrloSessionUI/Pages/MermaidAsset.h"

#include <QFile>
#include <QStringDecoder>

namespace orlo {

const char* const MermaidAsset::sha256 = ORLO_MERMAID_SHA256;

namespace {

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the file an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> MermaidAsset::combinedSource(const QString& folder)
{
    const auto library = readUtf8(folder + QStringLiteral("/mermaid.min.js"));
    const auto initialisation = readUtf8(folder + QStringLiteral("/mermaid-init.js"));
    if (!library || !initialisation)
        return std::nullopt;
    // The line feed keeps a closing line comment in the library from swallowing the
    // initialisation.
    return *library + u'\n' + *initialisation;
}

std::optional<QString> MermaidAsset::userScriptSource()
{
    // A failed read is kept as well and not tried again.
    static const std::optional<QString> source = combinedSource(QLatin1String(resourceFolder));
    return source;
}

} // namespace orlo
