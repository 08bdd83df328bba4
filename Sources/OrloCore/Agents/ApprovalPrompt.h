#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace orlo {
struct AgentSignalMap;
}

namespace orlo::ApprovalPrompt {

// Reads the numbered menu an agent draws when it asks for permission or asks a
// multiple-choice question, from the plain text of its terminal screen (rows
// joined by line feeds). Pure text processing, linear in the screen's size.

enum class Kind { approval, question };

// The characters that mark the option under the cursor: ❯ > › ▸ *
const QSet<char32_t>& selectionMarkers();
// The characters rules and frames are made of: ─ ╌ │ ┌ ┐ └ ┘ ├ ┤ ━ - =
const QSet<char32_t>& boxDrawing();

struct Option {
    enum class Role { allowOnce, broaden, freeform, escape, deny, other };

    // The number exactly as written on screen.
    QString key;
    // The text after the number, trimmed, without a check box in front, a
    // one-key hint at the end and a description drawn in a second column.
    QString label;
    // A selection marker stood before the number.
    bool isSelected = false;

    // The role on a menu of the kind: "Cancel" denies on an approval (Codex's
    // menu before a tool of an MCP server) and is an answer like any other on
    // a question (Claude Code's review of the answers given).
    Role role(Kind kind) const;
    // The label is "No" or starts with "No" followed by something that is not a
    // letter (case-insensitive), or is "Cancel" on an approval.
    bool isDeny(Kind kind) const;
    // The text of the option's answer chip.
    QString shortLabel(Kind kind) const;

    // A short label for an option that allows more than once.
    static QString broadening(const QString& label);
    // "/first/…/last" for an absolute path of four or more pieces.
    static QString shortenPath(const QString& text);

    bool operator==(const Option&) const = default;
};

// Consecutively numbered options: the zero-based index of the line with option 1,
// and the options in order.
struct Run {
    qsizetype firstLine = 0;
    QList<Option> options;
    bool operator==(const Run&) const = default;
};

// The options offered as answers away from the terminal, in order: every one
// but the way out of the menu; none of an approval whose options on screen
// hold no way to deny (a menu scrolled in a short pane, its "No" below), so
// that no answer is offered that cannot be refused the same way.
QList<Option> answers(const QList<Option>& options, Kind kind);

// True when some non-empty group has every one of its strings on the screen.
bool isShowing(const QString& screen, const QList<QStringList>& patterns);
// Which menu the screen shows by the agent's pattern groups: approval is tested
// first, then question; none when neither matches.
std::optional<Kind> kind(const QString& screen, const AgentSignalMap& signalMap);
// The options of the last numbered run on the screen (the menu at the bottom).
QList<Option> options(const QString& screen);
// The first line above the last run that is not blank, not an option, not
// made only of rule and frame characters and not a detail of the request (a
// command line "$ …", a labelled value "Reason: …"), trimmed. Above such
// details only a line that ends with "?" is the question; a menu with details
// and no such line (a review of answers given) has none.
std::optional<QString> question(const QString& screen);

// One line to an option: optional marker, a number, a dot, a non-empty label.
// A check box before the label ("[ ]", "[✔]") and a one-key hint after it
// ("(y)") are the menu's drawing and are left out of the label.
std::optional<Option> option(QStringView line);
// The runs of consecutively numbered options, in the order they start.
QList<Run> numbered(const QStringList& lines);
QList<Run> numbered(const QString& screen);

} // namespace orlo::ApprovalPrompt

namespace orlo {
inline size_t qHash(ApprovalPrompt::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}
inline size_t qHash(ApprovalPrompt::Option::Role role, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(role), seed);
}
} // namespace orlo
