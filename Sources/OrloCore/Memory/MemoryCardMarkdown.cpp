#include "MemoryCardMarkdown.h"

#include "OrloCore/Foundation/FrontMatter.h"
#include "OrloCore/Foundation/Text.h"

#include <QHash>

namespace orlo::MemoryCardMarkdown {

namespace {

void addSection(QStringList& sections, const QString& heading, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        sections.append(QStringLiteral("\n## ") + heading + QLatin1Char('\n') + *value);
}

// An internet date-time in whole seconds: a fraction of a second is refused.
std::optional<QDateTime> wholeSecondTime(const QString& value)
{
    if (value.contains(QLatin1Char('.')))
        return std::nullopt;
    return text::parseIso8601(value);
}

std::optional<QString> sectionText(const QHash<QString, QStringList>& sections, const QString& heading)
{
    const auto found = sections.constFind(heading);
    if (found == sections.constEnd())
        return std::nullopt;
    QString joined = text::trimmedWhitespaceAndNewlines(found->join(QLatin1Char('\n')));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

} // namespace

QString render(const MemoryCard& card)
{
    QStringList front{QStringLiteral("---"),
                      QStringLiteral("session: ") + card.sessionId,
                      QStringLiteral("repo: ") + card.repoPath,
                      QStringLiteral("branch: ") + card.branch,
                      QStringLiteral("agent: ") + card.agent,
                      QStringLiteral("author: ") + card.author};
    if (card.model)
        front.append(QStringLiteral("model: ") + *card.model);
    front.append(QStringLiteral("created: ") + text::formatIso8601(card.createdAt));
    front.append(QStringLiteral("---"));

    QStringList sections;
    addSection(sections, QStringLiteral("Title"), card.title);
    addSection(sections, QStringLiteral("Objective"), card.objective);
    addSection(sections, QStringLiteral("Status"), card.status);
    addSection(sections, QStringLiteral("Next"), card.next);
    addSection(sections, QStringLiteral("Decisions"), card.decisions);
    addSection(sections, QStringLiteral("Gotchas"), card.gotchas);
    if (!card.touchedFiles.isEmpty()) {
        QStringList lines;
        for (const QString& file : card.touchedFiles)
            lines.append(QStringLiteral("- ") + file);
        sections.append(QStringLiteral("\n## Touched files\n") + lines.join(QLatin1Char('\n')));
    }
    return front.join(QLatin1Char('\n')) + QLatin1Char('\n') + sections.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<MemoryCard> parse(const QString& text)
{
    const auto split = FrontMatter::split(text);
    if (!split)
        return std::nullopt;

    QHash<QString, QString> front;
    for (const QString& line : split->lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            front.insert(line.first(colon), text::trimmedWhitespace(QStringView(line).sliced(colon + 1)));
    }
    static const QStringList required{QStringLiteral("session"), QStringLiteral("repo"),   QStringLiteral("branch"),
                                      QStringLiteral("agent"),   QStringLiteral("author"), QStringLiteral("created")};
    for (const QString& key : required) {
        if (!front.contains(key))
            return std::nullopt;
    }
    const auto created = wholeSecondTime(front.value(QStringLiteral("created")));
    if (!created)
        return std::nullopt;

    QHash<QString, QStringList> sections;
    QStringList* current = nullptr;
    for (const QString& line : split->body) {
        if (line.startsWith(QLatin1String("## "))) {
            current = &sections[line.sliced(3)];
            current->clear();
        } else if (current) {
            current->append(line);
        }
    }

    MemoryCard card;
    card.sessionId = front.value(QStringLiteral("session"));
    card.repoPath = front.value(QStringLiteral("repo"));
    card.branch = front.value(QStringLiteral("branch"));
    card.agent = front.value(QStringLiteral("agent"));
    card.author = front.value(QStringLiteral("author"));
    if (front.contains(QStringLiteral("model")))
        card.model = front.value(QStringLiteral("model"));
    card.createdAt = *created;
    card.title = sectionText(sections, QStringLiteral("Title"));
    card.objective = sectionText(sections, QStringLiteral("Objective"));
    card.status = sectionText(sections, QStringLiteral("Status"));
    card.next = sectionText(sections, QStringLiteral("Next"));
    card.decisions = sectionText(sections, QStringLiteral("Decisions"));
    card.gotchas = sectionText(sections, QStringLiteral("Gotchas"));
    for (const QString& line : sections.value(QStringLiteral("Touched files"))) {
        QStringView entry(line);
        if (entry.startsWith(QLatin1String("- ")))
            entry = entry.sliced(2);
        QString file = text::trimmedWhitespace(entry);
        if (!file.isEmpty())
            card.touchedFiles.append(std::move(file));
    }
    return card;
}

} // namespace orlo::MemoryCardMarkdown
