#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// The combined state of a pull request's checks.
enum class ChecksState {
    passing,
    failing,
    pending,
    none,
};

// One pull request as the GitHub command-line tool reports it.
struct PRStatus {
    qint64 number = 0;
    QString title;
    QString state; // exactly as gh reports it
    ChecksState checksState = ChecksState::none;
    // Set by the pull-request status cache when it first sees failing checks;
    // the readers always leave it empty.
    std::optional<QDateTime> checksFailingSince;
    QString baseRefName;
    QString headRefName;
    bool reviewRequested = false; // waits for the user's review
    bool operator==(const PRStatus&) const = default;
};

} // namespace orlo
