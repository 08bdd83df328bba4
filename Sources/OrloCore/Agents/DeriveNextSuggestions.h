#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// One proposed next step of a session: the work it was already doing ("MAIN:")
// or something it raised and left unfinished ("TANGENT:").
struct DeriveNextSuggestion {
    enum class Kind { mainThread, tangent };

    Kind kind = Kind::mainThread;
    // One line; never empty when the parser makes it.
    QString text;
    // What is known about the step: only a step an agent proposed carries it.
    std::optional<QString> content;

    // "mainThread-<text>" or "tangent-<text>".
    QString id() const;

    bool operator==(const DeriveNextSuggestion&) const = default;
};

// Turns an agent's free-form reply into proposed next steps: list markup
// around the labels is tolerated, unlabelled lines are ignored, repeats are
// dropped, the agreed reply for nothing to do gives none, and a reply without
// any label is one main-thread step. Pure; callable from any thread.
namespace DeriveNextSuggestions {

// The reply the request asks for when no next step can be inferred.
inline const QString noneSentinel = QStringLiteral("No next step found");

// The labelled steps in reply order, at most `limit` of them (the fallback of
// an unlabelled reply is not limited).
QList<DeriveNextSuggestion> parse(const QString& reply, int limit);
// Whether the whole text is the agreed reply for nothing to do (case and
// trailing "." or "!" aside).
bool isNone(const QString& text);

} // namespace DeriveNextSuggestions

} // namespace orlo
