#pragma once

struct sqlite3;

namespace orlo::PhraseRank {

// The SQL name of the function: "orlo_phrase_rank(<full-text table>)".
inline constexpr const char* functionName = "orlo_phrase_rank";

// Adds the full-text ranking function for queries of one phrase to a
// connection. It orders rows as bm25() does (lower is better) but leaves out
// the phrase's rarity, the same factor for every row of a one-phrase query,
// whose computation walks every row that holds the phrase. False when the
// connection offers no full-text extension API.
bool install(sqlite3* db);

} // namespace orlo::PhraseRank
