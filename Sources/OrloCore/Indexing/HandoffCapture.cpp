/*
 * Finds fenced hand-off blocks in a text and turns them into a note or the statement that there is
 * nothing to hand off. outcome() collects the lines between the fences, parseOutcome() tries the
 * sentinel first and then parse(), and extract() narrows the result to a note.
 */
#include "HandoffCapture.h"

#include "OrloCore/Foundation/Text.h"

#include <QHash>

namespace orlo::HandoffCapture {

namespace {

const QString openingFence = QStringLiteral("```orlo-handoff");
const QString closingFence = QStringLiteral("```");

// Makes an empty value count as absent, so a bare "status:" sets no status.
std::optional<QString> presentText(const QHash<QString, QString>& values, const QString& key)
{
    const auto found = values.constFind(key);
    if (found == values.constEnd() || found->isEmpty())
        return std::nullopt;
    return *found;
}

} // namespace

const QStringList& knownKeys()
{
    static const QStringList keys{QStringLiteral("status"),    QStringLiteral("next"),      QStringLiteral("gotchas"),
                                  QStringLiteral("objective"), QStringLiteral("decisions"), QStringLiteral("touched")};
    return keys;
}

QString nothingSentinel() { return QStringLiteral("nothing to hand off"); }

std::optional<HandoffNote> parse(const QStringList& blockLines)
{
    QHash<QString, QString> values;
    QString currentKey;
    for (const QString& line : blockLines) {
        const QString trimmed = text::trimmedWhitespace(line);
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // Only the first colon splits, so "status: a: b" has the value "a: b". Keys match in
            // any letter case.
            const QString key = text::trimmedWhitespace(QStringView(trimmed).first(colon)).toLower();
            if (knownKeys().contains(key)) {
                // A repeated key replaces the earlier value, together with its continuation lines.
                values.insert(key, text::trimmedWhitespace(QStringView(trimmed).sliced(colon + 1)));
                currentKey = key;
                continue;
            }
        }
        // A line without a known key continues the current value: "next: run tests" and then
        // "also: lint" give "run tests\nalso: lint". Lines before the first known key are dropped.
        if (!currentKey.isEmpty() && !trimmed.isEmpty())
            values[currentKey] += QLatin1Char('\n') + trimmed;
    }
    const QString next = values.value(QStringLiteral("next"));
    // "next" is the one required field; without it the other values are discarded and the block
    // yields no note.
    if (next.isEmpty())
        return std::nullopt;
    HandoffNote note;
    note.next = next;
    note.status = presentText(values, QStringLiteral("status"));
    note.gotchas = presentText(values, QStringLiteral("gotchas"));
    note.objective = presentText(values, QStringLiteral("objective"));
    note.decisions = presentText(values, QStringLiteral("decisions"));
    note.touched = presentText(values, QStringLiteral("touched"));
    return note;
}

std::optional<HandoffOutcome> parseOutcome(const QStringList& blockLines)
{
    QStringList meaningful;
    for (const QString& line : blockLines) {
        QString trimmed = text::trimmedWhitespace(line);
        if (!trimmed.isEmpty())
            meaningful.append(std::move(trimmed));
    }
    // The sentinel counts only as the block's single non-blank line; beside other text it is
    // treated as ordinary content.
    if (meaningful.size() == 1 && meaningful.first().toLower() == nothingSentinel())
        return HandoffOutcome::nothing();
    if (auto note = parse(blockLines))
        return HandoffOutcome::note(std::move(*note));
    return std::nullopt;
}

std::optional<HandoffOutcome> outcome(const QString& text)
{
    std::optional<HandoffOutcome> result;
    std::optional<QStringList> block;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!block) {
            if (text::trimmedWhitespace(line) == openingFence)
                block.emplace();
            // Text outside a block is passed over, and a closing fence with no open block has no
            // effect.
            continue;
        }
        if (text::trimmedWhitespace(line) == closingFence) {
            // Replaced only by a block that yields something, so a malformed later block leaves
            // the earlier outcome standing.
            if (auto found = parseOutcome(*block))
                result = std::move(found);
            block.reset();
            continue;
        }
        block->append(line);
    }
    return result;
}

std::optional<HandoffNote> extract(const QString& text)
{
    const auto found = outcome(text);
    if (!found)
        return std::nullopt;
    if (const HandoffNote* note = found->noteIfAny())
        return *note;
    return std::nullopt;
}

} // namespace orlo::HandoffCapture
