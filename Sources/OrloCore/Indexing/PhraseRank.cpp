/*
 * Registers an FTS5 ranking function on a SQLite connection and computes its score per matching
 * row. The table's average row length is worked out on the first row and kept as auxiliary data
 * for the rest of the query.
 */
#include "PhraseRank.h"

#include <sqlite3.h>

namespace orlo::PhraseRank {

namespace {

// bm25's constants.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// FTS5 hands out its API through a bound pointer: the select writes the address into api while it
// steps. If preparing fails, api stays null and finalizing the null statement does nothing.
fts5_api* extensionApi(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1);", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

void deleteAverage(void* average)
{
    delete static_cast<double*>(average);
}

// -(tf * (k1 + 1)) / (tf + k1 * (1 - b + b * length / average length)), summed
// over the query's phrases, with tf the phrase's occurrences in the row.
void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
{
    auto* average = static_cast<double*>(api->xGetAuxdata(fts, 0));
    if (!average) {
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        if (api->xRowCount(fts, &rows) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &tokens) != SQLITE_OK) {
            sqlite3_result_error(context, "cannot read the table's sizes", -1);
            return;
        }
        // 1000 tokens in 50 rows average 20. An empty table gets 1.0, which avoids dividing by
        // zero rows.
        average = new double(rows > 0 ? double(tokens) / double(rows) : 1.0);
        // On failure FTS5 itself calls deleteAverage, so average must not be freed here.
        if (api->xSetAuxdata(fts, average, deleteAverage) != SQLITE_OK) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    int length = 0;
    int instances = 0;
    if (api->xColumnSize(fts, -1, &length) != SQLITE_OK || api->xInstCount(fts, &instances) != SQLITE_OK) {
        sqlite3_result_error(context, "cannot read the row's matches", -1);
        return;
    }
    const int phrases = api->xPhraseCount(fts);
    double score = 0;
    for (int phrase = 0; phrase < phrases; ++phrase) {
        int occurrences = 0;
        for (int i = 0; i < instances; ++i) {
            int instancePhrase = 0;
            int column = 0;
            int offset = 0;
            if (api->xInst(fts, i, &instancePhrase, &column, &offset) == SQLITE_OK && instancePhrase == phrase)
                ++occurrences;
        }
        const double tf = occurrences;
        // With tf 2 in a row of average length this adds 2 * 2.2 / (2 + 1.2) = 1.375. The sum is
        // negated below so that better rows sort first.
        score += tf * (k1 + 1) / (tf + k1 * (1 - b + b * double(length) / *average));
    }
    sqlite3_result_double(context, -score);
}

} // namespace

bool install(sqlite3* db)
{
    fts5_api* api = extensionApi(db);
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, functionName, nullptr, rank, nullptr) == SQLITE_OK;
}

} // namespace orlo::PhraseRank
