/*
 * Builds a memory card by copying fields from a hand-off note and its filing data, and turns the
 * note's free-form touched text into a list of paths.
 */
#include "HandoffCard.h"

#include "OrloCore/Foundation/Text.h"

#include <QRegularExpression>

namespace orlo {

QStringList HandoffCard::touchedFiles(const std::optional<QString>& touched)
{
    QStringList files;
    if (!touched)
        return files;
    // Any of the three line-end styles splits the text: "a\r\n b\t\n\nc" gives "a", " b\t", "" and
    // "c", and the loop below keeps "a", "b" and "c".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r]"));
    for (const QString& line : touched->split(lineBreak)) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line.at(start) == u' ' || line.at(start) == u'\t'))
            ++start;
        while (end > start && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t'))
            --end;
        if (end > start)
            files.append(line.mid(start, end - start));
    }
    return files;
}

QString HandoffCard::agentLabel(bool isCodex)
{
    return isCodex ? QStringLiteral("codex") : QStringLiteral("claude-code");
}

MemoryCard HandoffCard::fromNote(const HandoffNote& note, const Filing& filing)
{
    MemoryCard card;
    card.sessionId = filing.sessionId;
    card.repoPath = filing.repoPath;
    card.branch = filing.branch;
    card.agent = filing.agent;
    card.author = filing.author;
    card.model = filing.model;
    card.createdAt = filing.createdAt;
    card.objective = note.objective;
    card.status = note.status;
    card.next = note.next;
    card.decisions = note.decisions;
    card.gotchas = note.gotchas;
    // An absent touched text gives an empty list here, so the rendered card has no section for it.
    card.touchedFiles = touchedFiles(note.touched);
    return card;
}

} // namespace orlo
