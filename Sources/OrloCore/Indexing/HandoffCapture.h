#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// One hand-off an agent wrote: where its work stands and what comes next.
// Optional fields are absent rather than empty.
struct HandoffNote {
    std::optional<QString> status;
    QString next;
    std::optional<QString> gotchas;
    std::optional<QString> objective;
    std::optional<QString> decisions;
    // Important files, separated by line feeds.
    std::optional<QString> touched;

    bool operator==(const HandoffNote&) const = default;
};

// What a reply handed over: a note, or the agent's statement that there is
// nothing to hand off.
struct HandoffOutcome {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    std::variant<HandoffNote, Nothing> value;

    static HandoffOutcome note(HandoffNote note) { return {std::move(note)}; }
    static HandoffOutcome nothing() { return {Nothing{}}; }
    bool isNothing() const { return std::holds_alternative<Nothing>(value); }
    const HandoffNote* noteIfAny() const { return std::get_if<HandoffNote>(&value); }

    bool operator==(const HandoffOutcome&) const = default;
};

// Reads the hand-off block agents write into a reply: a fenced block labelled
// "orlo-handoff" holding "key: value" lines. Pure functions; nothing fails.
namespace HandoffCapture {

// "status", "next", "gotchas", "objective", "decisions", "touched".
const QStringList& knownKeys();
// "nothing to hand off".
QString nothingSentinel();

// The outcome of the last block in the text that yields one (a note or the
// sentinel); absent when no block does. Blocks never closed are ignored.
std::optional<HandoffOutcome> outcome(const QString& text);
// The note of outcome(text); absent also when that outcome is the sentinel.
std::optional<HandoffNote> extract(const QString& text);

// One block's lines to an outcome, and to a note.
std::optional<HandoffOutcome> parseOutcome(const QStringList& blockLines);
std::optional<HandoffNote> parse(const QStringList& blockLines);

} // namespace HandoffCapture

} // namespace orlo
