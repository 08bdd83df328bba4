/*
 * Sorts authors into worklist and handoff by exact text; "orlo" belongs to neither.
 */
#include "ThreadAuthor.h"

namespace orlo::ThreadAuthor {

bool isWorklist(const QString& author)
{
    return author == QStringView(user) || author == QStringView(review);
}

bool isHandoff(const QString& author)
{
    return author == QStringView(agent);
}

} // namespace orlo::ThreadAuthor
