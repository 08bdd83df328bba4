/*
 * Turns a memory card into a note draft by choosing a title first and then collecting Markdown
 * sections in a fixed order. The title comes first because it decides whether the objective still
 * needs a section. Blank fields leave no heading behind.
 */
#include "MemoryCardNote.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo::MemoryCardNote {

namespace {

QString trimmed(const std::optional<QString>& value)
{
    return value ? text::trimmedWhitespaceAndNewlines(*value) : QString();
}

} // namespace

ProjectNoteDraft draft(const MemoryCard& card)
{
    QString title = trimmed(card.title);
    if (title.isEmpty())
        title = trimmed(card.objective);
    if (title.isEmpty())
        title = QStringLiteral("Note from ") + card.branch;

    QStringList sections;
    const auto add = [&](const QString& heading, const QString& text) {
        if (!text.isEmpty())
            sections.append(QStringLiteral("## ") + heading + QStringLiteral("\n\n") + text);
    };
    // Compares text, not origin: a card whose own title equals its objective also gets no Context
    // section. A blank objective passes this test but is dropped by add.
    if (trimmed(card.objective) != title)
        add(QStringLiteral("Context"), trimmed(card.objective));
    add(QStringLiteral("Where it stood"), trimmed(card.status));
    add(QStringLiteral("Decisions"), trimmed(card.decisions));
    add(QStringLiteral("Gotchas"), trimmed(card.gotchas));
    if (!card.touchedFiles.isEmpty()) {
        QStringList lines;
        for (const QString& file : card.touchedFiles)
            lines.append(QStringLiteral("- `") + file + QLatin1Char('`'));
        sections.append(QStringLiteral("## Files\n\n") + lines.join(QLatin1Char('\n')));
    }
    // With no sections the body is empty, yet the title and tag remain.
    return {title, {QStringLiteral("from-memory")}, sections.join(QStringLiteral("\n\n")), card.sessionId};
}

} // namespace orlo::MemoryCardNote
