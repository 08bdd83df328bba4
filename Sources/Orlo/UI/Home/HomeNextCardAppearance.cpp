/*
 * Turns one row into the plain values a Next card draws, without touching a widget. make() tries
 * the row as a thread, then as a parked item, and gives nothing when it is neither. Both paths
 * bound their texts through OutsideText and share excerptOf(), so headline and excerpt follow the
 * same rules for both. For threads, HomeThreadActions decides the action label and supplies the
 * chips of the badge; for parked items both come from the source and the run state.
 */
#include "Orlo/UI/Home/HomeNextCardAppearance.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Models/ThreadNextHeadline.h"

namespace orlo {

namespace {

// Case and accents folded, for comparing two texts as a reader would.
QString folded(const QString& text)
{
    // Form D splits an accented letter into its base and a combining mark, which the loop then
    // drops: "É" becomes "E" plus a mark, then "E", and "e" after case folding.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    return kept.toCaseFolded();
}

} // namespace

std::optional<QString> HomeNextCardAppearance::excerptOf(const std::optional<QString>& title, const QString& content)
{
    if (!title)
        return std::nullopt;
    // Texts from outside are compared and shown by their bounded forms.
    const QString trimmedTitle = text::trimmedWhitespaceAndNewlines(OutsideText::block(*title));
    if (trimmedTitle.isEmpty())
        return std::nullopt;
    const QString trimmedContent = text::trimmedWhitespaceAndNewlines(OutsideText::block(content));
    // Folding serves only this comparison: title "Fix café" with content " fix cafe " gives no
    // excerpt, while an excerpt that is returned keeps its own case and accents.
    if (trimmedContent.isEmpty() || folded(trimmedContent) == folded(trimmedTitle))
        return std::nullopt;
    return OutsideText::line(trimmedContent);
}

std::optional<QString> HomeNextCardAppearance::badgeOf(const QList<HomeThreadActions::Chip>& chips)
{
    if (chips.isEmpty())
        return std::nullopt;
    QStringList texts;
    for (const HomeThreadActions::Chip& chip : chips)
        texts.append(chip.text.toUpper());
    return texts.join(QStringLiteral(" \u00B7 "));
}

std::optional<HomeNextCardAppearance> HomeNextCardAppearance::make(const BlockRow& row)
{
    HomeNextCardAppearance look;
    if (const ThreadBoardRow* thread = row.thread()) {
        const HomeThreadActions actions = HomeThreadActions::make(*thread);
        look.kind = Kind::thread;
        look.title = OutsideText::line(ThreadNextHeadline::text(thread->title, thread->next));
        look.excerpt = excerptOf(thread->title, thread->next);
        look.byline = OutsideText::line(thread->branch);
        look.timestamp = thread->createdAt;
        look.badge = badgeOf(actions.chips);
        look.isDimmed = !thread->branchExists;
        look.showsRun = actions.primary == HomeThreadActions::Primary::run;
        switch (actions.primary) {
        case HomeThreadActions::Primary::run:
            look.actionLabel = QStringLiteral("Run it");
            break;
        case HomeThreadActions::Primary::show:
            look.actionLabel = QStringLiteral("Show the panel");
            break;
        case HomeThreadActions::Primary::retire:
            look.actionLabel = QStringLiteral("Retire");
            break;
        // The label stays unset, and the list view then builds no main button for the thread.
        case HomeThreadActions::Primary::none:
            break;
        }
        look.kindLabel = QStringLiteral("thread");
        look.actions = actions;
        return look;
    }
    const ParkedRow* parked = row.parked();
    if (!parked)
        return std::nullopt;
    const bool queued = parked->source == ParkedRow::Source::queue;
    // Only a queue item can count as running; a panel id on a tangent is ignored.
    const bool running = queued && parked->runningPanelId.has_value();
    look.kind = queued ? Kind::queued : Kind::tangent;
    look.kindLabel = queued ? QStringLiteral("queued") : QStringLiteral("tangent");
    look.title = OutsideText::line(ThreadNextHeadline::text(parked->title, parked->text));
    look.excerpt = excerptOf(parked->title, parked->text);
    look.byline = look.kindLabel;
    look.timestamp = parked->createdAt;
    // A current run hides the note about an earlier one: with both set, the badge reads RUNNING.
    if (running)
        look.badge = QStringLiteral("RUNNING");
    else if (parked->lastRunEnded)
        look.badge = QStringLiteral("LAST RUN ENDED WITHOUT FINISHING");
    // A tangent gets no label and no run, which leaves Dismiss as its card's only button.
    if (queued) {
        look.showsRun = !running;
        look.actionLabel = running ? QStringLiteral("Show the panel") : QStringLiteral("Run it");
    }
    return look;
}

} // namespace orlo
