/*
 * Formats open Next items as plain text: block() renders one item, and render() joins finished
 * blocks under a header that counts them.
 */
#include "NextListDocument.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Models/NextCapture.h"
#include "OrloCore/Models/ThreadNextHeadline.h"

namespace orlo::NextListDocument {

namespace {

// The part of an item that its headline does not show: the whole text of a
// titled item, else the lines after the first non-blank one.
QString body(const QString& text, const std::optional<QString>& title)
{
    // A blank title counts as none, so the text is then split at its first non-blank line: "\nFix
    // tests\nSee log" leaves "See log".
    if (title && !text::trimmedWhitespaceAndNewlines(*title).isEmpty())
        return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!text::trimmedWhitespace(lines.at(i)).isEmpty())
            return lines.mid(i + 1).join(QLatin1Char('\n'));
    }
    return QString();
}

} // namespace

QString block(const QString& id, const QString& text, const std::optional<QString>& title,
              const std::optional<QString>& runPanelId, const std::optional<QString>& callerPanelId)
{
    const QString headline = ThreadNextHeadline::text(title, text);
    QStringList lines{id, QStringLiteral("  ") + headline};
    const std::optional<QString> note = NextCapture::note(body(text, title), noteLimit);
    // Leaves out a note that would only repeat the headline, as can happen when an item's title
    // and text are the same.
    if (note && *note != headline)
        lines.append(QStringLiteral("  ") + *note);
    if (runPanelId) {
        // Without a caller panel there is nothing to compare with, so a running item is reported
        // as being in another panel.
        lines.append(callerPanelId && *callerPanelId == *runPanelId ? QStringLiteral("  running in this panel")
                                                                    : QStringLiteral("  running in another panel"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString render(const QStringList& blocks)
{
    if (blocks.isEmpty())
        return QStringLiteral("No open Next items in this project.");
    const QString header = blocks.size() == 1
        ? QStringLiteral("1 open Next item in this project. Quote its id back to next_remove.")
        : QStringLiteral("%1 open Next items in this project. Quote an id back to next_remove.").arg(blocks.size());
    // The header is joined like a block, so a blank line follows it and separates the items; each
    // block starts with its id, unindented, with the headline indented below.
    return (QStringList{header} + blocks).join(QStringLiteral("\n\n"));
}

} // namespace orlo::NextListDocument
