#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// An account's rate-limit figures as the agent itself last wrote them.
struct UsageSnapshot {
    struct Window {
        qint64 utilization = 0; // percent used, as written (not clamped)
        std::optional<QDateTime> resetsAt;
        bool operator==(const Window&) const = default;
    };

    struct ExtraUsage {
        qint64 utilization = 0; // percent of the monthly limit
        qint64 usedMinor = 0; // in minor units of the currency
        qint64 limitMinor = 0;
        QString currency;
        qint64 decimalPlaces = 2;

        bool isOverCap() const { return usedMinor >= limitMinor; }
        QString usedDescription() const { return format(usedMinor); }
        QString limitDescription() const { return format(limitMinor); }
        // The money text of an amount in minor units: "$12.34", "€50.00",
        // "JPY 1500".
        QString format(qint64 minor) const;
        bool operator==(const ExtraUsage&) const = default;
    };

    struct Credits {
        bool hasCredits = false;
        bool isUnlimited = false;
        QString balance; // as the agent wrote it
        bool operator==(const Credits&) const = default;
    };

    // Figures older than this are shown as stale.
    static constexpr qint64 stalenessThreshold = 1800; // seconds

    std::optional<Window> fiveHour;
    std::optional<Window> sevenDay;
    std::optional<ExtraUsage> extraUsage;
    std::optional<QDateTime> fetchedAt; // only from the Claude Code account file
    std::optional<Credits> credits; // only from Codex rollouts

    // The window that stands for the account: the weekly one, else the short one.
    std::optional<Window> headline() const { return sevenDay ? sevenDay : fiveHour; }
    // Seconds since the figures were fetched (negative when in the future).
    std::optional<double> age(const QDateTime& now) const;
    bool isStale(const QDateTime& now) const;

    bool operator==(const UsageSnapshot&) const = default;
};

} // namespace orlo
