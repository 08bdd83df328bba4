#pragma once

namespace orlo {

// Why a session is flagged for the user, in this order.
enum class AttentionKind { needsInput, askingQuestion, awaitingApproval, errored };

} // namespace orlo
