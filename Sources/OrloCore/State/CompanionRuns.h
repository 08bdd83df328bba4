#pragma once

#include <QSet>
#include <QString>

#include <mutex>

namespace orlo {

// The session ids the application hands to its own one-shot companion agent
// runs (reviews, summaries, memory capture ...), so that they are never taken
// for the user's sessions. Process-wide; ids are never removed.
class CompanionRuns {
public:
    static CompanionRuns& shared();

    // A new random session id (lower-case UUID, 36 characters), remembered.
    QString claim();
    QSet<QString> ids() const;

private:
    mutable std::mutex m_lock;
    QSet<QString> m_claimed;
};

} // namespace orlo
