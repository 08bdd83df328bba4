/*
 * Reads a findings file, one JSON object per line, into a stream that may still be growing. The
 * first non-blank line must be a valid start record, or nothing is returned. Each later line is
 * tried as a done record, then as a finding, and is otherwise only counted, so one bad line does
 * not lose the rest. Findings take their author and commit from the start record.
 */
#include "FindingStream.h"

#include "OrloCore/Foundation/Json.h"

namespace orlo {

QString findingPriorityText(FindingPriority priority)
{
    switch (priority) {
    case FindingPriority::mustFix:
        return QStringLiteral("mustFix");
    case FindingPriority::shouldFix:
        return QStringLiteral("shouldFix");
    case FindingPriority::couldFix:
        break;
    }
    return QStringLiteral("couldFix");
}

std::optional<FindingPriority> findingPriorityFromText(const QString& text)
{
    // Compares with the texts findingPriorityText writes, so reading and writing share one table;
    // a new priority must also join the list in allFindingPriorities to be readable.
    for (FindingPriority priority : allFindingPriorities()) {
        if (text == findingPriorityText(priority))
            return priority;
    }
    return std::nullopt;
}

const QList<FindingPriority>& allFindingPriorities()
{
    static const QList<FindingPriority> all{FindingPriority::mustFix, FindingPriority::shouldFix,
                                            FindingPriority::couldFix};
    return all;
}

namespace {

// Horizontal white space: spaces, tabs and the other space separators, not
// line breaks.
bool isBlankLine(QStringView line)
{
    for (QChar c : line) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

std::optional<json::ObjectReader> objectOf(const QString& line)
{
    auto object = json::parseObject(line.toUtf8());
    if (!object)
        return std::nullopt;
    return json::ObjectReader(*object);
}

// A done record: "kind" and an optional list of covered paths.
std::optional<QStringList> doneRecord(const QString& line)
{
    auto reader = objectOf(line);
    if (!reader)
        return std::nullopt;
    const QString kind = reader->requiredString(QStringLiteral("kind"));
    const QStringList covered = reader->optionalStringArray(QStringLiteral("covered")).value_or(QStringList());
    // The fields are used only after ok() has passed for all the reads above. A finding line ends
    // here by its kind and is then tried by findingRecord.
    if (!reader->ok() || kind != u"done")
        return std::nullopt;
    return covered;
}

std::optional<ReviewFinding> findingRecord(const QString& line)
{
    auto reader = objectOf(line);
    if (!reader)
        return std::nullopt;
    ReviewFinding finding;
    const QString kind = reader->requiredString(QStringLiteral("kind"));
    finding.id = reader->requiredString(QStringLiteral("id"));
    finding.path = reader->requiredString(QStringLiteral("path"));
    finding.line = reader->optionalInteger(QStringLiteral("line"));
    const auto priority = findingPriorityFromText(reader->requiredString(QStringLiteral("priority")));
    finding.confidence = reader->requiredInteger(QStringLiteral("confidence"));
    finding.whatIFound = reader->requiredString(QStringLiteral("whatIFound"));
    finding.whyItMatters = reader->requiredString(QStringLiteral("whyItMatters"));
    finding.triggerAndEffect = reader->requiredString(QStringLiteral("triggerAndEffect"));
    finding.suggestedFix = reader->optionalString(QStringLiteral("suggestedFix"));
    // A finding needs an id, a path and a description with text in them; empty whyItMatters or
    // triggerAndEffect is let through. A priority outside the three texts rejects the whole
    // record.
    if (!reader->ok() || kind != u"finding" || !priority || finding.id.isEmpty() || finding.path.isEmpty()
        || finding.whatIFound.isEmpty())
        return std::nullopt;
    finding.priority = *priority;
    return finding;
}

} // namespace

std::optional<FindingStream> FindingStream::parse(const QString& text)
{
    return parse(text, QDateTime::currentDateTimeUtc());
}

std::optional<FindingStream> FindingStream::parse(const QString& text, const QDateTime& now)
{
    QStringList lines = text.split(u'\n');
    // split gives at least one element even for empty text, so last() is valid. Text ending in a
    // line break gives an empty last element, whose removal loses nothing; a half-written
    // {"kind":"fin is dropped here and so not counted as unreadable.
    if (!lines.last().endsWith(u'}'))
        lines.removeLast(); // still being written
    lines.removeIf([](const QString& line) { return isBlankLine(line); });
    if (lines.isEmpty())
        return std::nullopt;

    auto header = objectOf(lines.first());
    if (!header)
        return std::nullopt;
    FindingStream stream;
    const QString kind = header->requiredString(QStringLiteral("kind"));
    const qint64 version = header->requiredInteger(QStringLiteral("version"));
    stream.sha = header->requiredString(QStringLiteral("sha"));
    stream.author = header->requiredString(QStringLiteral("author"));
    stream.runId = header->requiredString(QStringLiteral("runId"));
    if (!header->ok() || kind != u"start" || version != currentVersion || stream.sha.isEmpty())
        return std::nullopt;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A done record does not end the loop: findings after it are still collected, and a second
        // done record replaces the covered paths.
        if (auto covered = doneRecord(lines[i])) {
            stream.covered = *covered;
            stream.completion = Completion::finished;
            continue;
        }
        auto finding = findingRecord(lines[i]);
        if (!finding) {
            ++stream.unreadableLines;
            continue;
        }
        finding->author = stream.author;
        finding->sha = stream.sha;
        // One time for the whole read. Since equality compares createdAt too, the same text read
        // at two different times gives findings that are not equal.
        finding->createdAt = now;
        stream.findings.append(std::move(*finding));
    }
    return stream;
}

FindingStream FindingStream::marking(bool abandoned) const
{
    FindingStream copy = *this;
    // A finished stream stays finished, whatever the flag says.
    if (abandoned && copy.completion == Completion::running)
        copy.completion = Completion::abandoned;
    return copy;
}

} // namespace orlo
