#pragma once

#include <QString>

namespace orlo {

// Who wrote a next step. Stored and compared as exact, case-sensitive texts; a
// record may carry any other text, which matches neither predicate.
namespace ThreadAuthor {

// An agent, through the handoff it wrote when its session ended.
inline constexpr char16_t agent[] = u"agent";
// The user, for example a next step captured from a terminal selection.
inline constexpr char16_t user[] = u"user";
// The application itself.
inline constexpr char16_t orlo[] = u"orlo";
// The review flow.
inline constexpr char16_t review[] = u"orlo-review";

// Next steps that belong on the user's own worklist: "user" and "orlo-review".
bool isWorklist(const QString& author);
// Next steps that came from an agent's handoff: "agent".
bool isHandoff(const QString& author);

} // namespace ThreadAuthor

} // namespace orlo
