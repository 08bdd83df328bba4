#pragma once

#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"

#include <QList>
#include <QString>

namespace orlo {

// The texts memory_search answers with.
namespace MemoryRetrievalRender {

// "<n> card(s) matching "<query>" in <repo>", then per hit its handle, date,
// agent and branch, its title and its excerpt, and a closing hint; a single
// "No cards matching ..." line when there is no hit.
QString results(const QList<MemoryRetrievalRanker::Scored>& hits, const QString& query, const QString& repoName);

// "<repo> has no memory cards yet, so there is nothing to search. Cards are
// written with memory_capture."
QString noCards(const QString& repoName);

// The refusal for a repo argument that names no single known repository,
// listing the known ones (names padded to the longest) with their counts.
QString unknownRepo(const QString& asked, const QList<RepoCardCount>& known);

// The last component of the path, one trailing slash ignored.
QString repoName(const QString& path);

// A card's creation day in the user's time zone, "yyyy-MM-dd".
QString day(const QDateTime& time);

} // namespace MemoryRetrievalRender

} // namespace orlo
