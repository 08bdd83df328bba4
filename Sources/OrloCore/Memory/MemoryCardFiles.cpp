/*
 * Stores memory cards as files in one folder and loads them back. Writing checks the session id,
 * creates the folder, renders the card and offers candidate names until one is free. Loading lists
 * the folder and passes the files through readText and the Markdown parser.
 */
#include "MemoryCardFiles.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>

namespace orlo::MemoryCardFiles {

namespace {

QString baseName(const MemoryCard& card)
{
    // Milliseconds are lost: a card of session "ab" created 100.9 seconds after the epoch gets
    // "100-ab", as does another filed within that second.
    return QString::number(card.createdAt.toSecsSinceEpoch()) + QLatin1Char('-') + card.sessionId;
}

} // namespace

QString fileName(const MemoryCard& card) { return baseName(card) + QStringLiteral(".md"); }

Status checkSessionId(const QString& sessionId)
{
    if (sessionId.isEmpty())
        return Status::failure(QStringLiteral("the session id is empty"));
    if (sessionId.contains(QLatin1Char('/')) || sessionId.contains(QLatin1Char('\\')))
        return Status::failure(QStringLiteral("the session id \"%1\" holds a path separator").arg(sessionId));
    if (sessionId.contains(QLatin1String("..")))
        return Status::failure(QStringLiteral("the session id \"%1\" holds \"..\"").arg(sessionId));
    // Walks whole code points, not UTF-16 halves; the category tested includes tabs, line breaks
    // and NUL.
    for (const char32_t c : sessionId.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control)
            return Status::failure(QStringLiteral("the session id holds a control character"));
    }
    return Status::success();
}

Result<QString> write(const MemoryCard& card, const QString& root)
{
    // Must come before mkpath, so that a refused id leaves no folder behind.
    if (auto status = checkSessionId(card.sessionId); !status)
        return Failure{status.reason()};
    if (!QDir().mkpath(root))
        return Result<QString>::failure(QStringLiteral("cannot create folder %1").arg(root));
    const QString base = baseName(card);
    return files::writeAtomicallyToFreeName(
        root,
        [&](int attempt) {
            return attempt == 1 ? base + QStringLiteral(".md") : base + QLatin1Char('-') + QString::number(attempt) + QStringLiteral(".md");
        },
        MemoryCardMarkdown::render(card).toUtf8());
}

Result<QString> readText(const QString& path)
{
    const Result<QByteArray> bytes = files::readRegularFile(path, maxCardBytes);
    if (!bytes)
        return Failure{bytes.reason()};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    // The decoder substitutes malformed bytes instead of stopping, so the error can be checked
    // once the whole text is decoded.
    if (decoder.hasError())
        return Result<QString>::failure(QStringLiteral("%1 is not UTF-8 text").arg(path));
    return text;
}

QList<Entry> readAll(const QString& root)
{
    QDir folder(root);
    if (!folder.exists())
        return {};
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& name) { return !name.endsWith(QLatin1String(".md")); }),
                names.end());
    // Orders by text, not by number: "1000-a.md" comes before "999-a.md", and "100-ab-2.md" before
    // "100-ab.md", since "-" sorts below ".".
    std::sort(names.begin(), names.end());
    QList<Entry> entries;
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        const Result<QString> text = readText(path);
        // One unreadable file is passed over so that it does not hide the remaining cards.
        if (!text)
            continue;
        if (auto card = MemoryCardMarkdown::parse(*text))
            entries.append({std::move(*card), path});
    }
    return entries;
}

} // namespace orlo::MemoryCardFiles
