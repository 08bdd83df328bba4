/*
 * Produces usage snapshots from two kinds of local file: an account file with a cached usage
 * object, and rollout files with one JSON record per line. The snapshot overloads choose the file
 * by agent or by usage source. Account data is read in one pass, while a rollout is scanned from
 * its end until a line yields a snapshot, so the latest usable record wins. Both paths first read
 * loosely typed optional fields and then convert them to windows, with a missing or unusable file
 * giving no snapshot.
 */
#include "OrloShell/Accounts/UsageReader.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace orlo::UsageReader {

namespace {

// The unit of the backward scan; a record near the end is usually found without reading the rest
// of a long file.
constexpr qint64 rolloutBlockSize = 65536;
// A rate-limit record is a few hundred bytes; a line past this is skipped.
constexpr qint64 maxRolloutLineBytes = 16 * 1024 * 1024;
// The dividing line between the two windows of a snapshot: a limit of 1440 minutes or more is the
// long one.
constexpr qint64 minutesPerDay = 1440;

// A limit as a rollout states it, with each field optional so that absence can be told from zero.
struct WireLimit {
    std::optional<double> usedPercent;
    std::optional<qint64> windowMinutes;
    std::optional<double> resetsAt;
};

// The present flag keeps an absent limit apart from an object with no known fields; the latter
// still counts as a limit when the caller picks windows. Type errors are left for the caller's
// check on its root reader.
WireLimit readLimit(json::ObjectReader& parent, const QString& key, bool* present)
{
    WireLimit limit;
    const auto object = parent.optionalObject(key);
    *present = object.has_value();
    if (!object)
        return limit;
    json::ObjectReader reader = parent.child(*object, key);
    limit.usedPercent = reader.optionalDouble(QStringLiteral("used_percent"));
    limit.windowMinutes = reader.optionalInteger(QStringLiteral("window_minutes"));
    limit.resetsAt = reader.optionalDouble(QStringLiteral("resets_at"));
    return limit;
}

std::optional<QDateTime> timeFromSeconds(double seconds)
{
    // Rounds to whole milliseconds, so 1.5 seconds becomes 1500. The bound of 8.64e18 lies below
    // the 64-bit maximum of about 9.22e18, which keeps the cast below defined; larger values and
    // NaN give no time.
    const double milliseconds = std::round(seconds * 1000.0);
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.64e18)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}

// A limit without "used_percent" gives no window; so does one whose value has
// no whole-number form (not finite, or beyond 64 bits).
std::optional<UsageSnapshot::Window> windowOf(const WireLimit& limit)
{
    if (!limit.usedPercent)
        return std::nullopt;
    // Drops the fraction toward zero, so 42.9 is shown as 42 and 99.9 doesn't become 100. The
    // range is tested before the cast, since converting an out-of-range double is undefined.
    const double truncated = std::trunc(*limit.usedPercent);
    if (!std::isfinite(truncated) || truncated < -9.2e18 || truncated > 9.2e18)
        return std::nullopt;
    UsageSnapshot::Window window;
    window.utilization = static_cast<qint64>(truncated);
    // A reset time that can't be represented leaves only that field empty; the window with its
    // percentage remains.
    if (limit.resetsAt)
        window.resetsAt = timeFromSeconds(*limit.resetsAt);
    return window;
}

// A window as the account file states it: a whole-number utilization and the reset time as text,
// not as seconds.
struct WireWindow {
    std::optional<qint64> utilization;
    std::optional<QString> resetsAt;
};

std::optional<WireWindow> readWireWindow(json::ObjectReader& parent, const QString& key)
{
    const auto object = parent.optionalObject(key);
    if (!object)
        return std::nullopt;
    json::ObjectReader reader = parent.child(*object, key);
    return WireWindow{reader.optionalInteger(QStringLiteral("utilization")),
                      reader.optionalString(QStringLiteral("resets_at"))};
}

std::optional<UsageSnapshot::Window> windowOf(const std::optional<WireWindow>& wire)
{
    // Without a utilization there is nothing to show, even if a reset time is known. Reset text
    // that doesn't parse leaves the window without a reset time.
    if (!wire || !wire->utilization)
        return std::nullopt;
    UsageSnapshot::Window window;
    window.utilization = *wire->utilization;
    if (wire->resetsAt)
        window.resetsAt = text::parseIso8601(*wire->resetsAt);
    return window;
}

} // namespace

QString accountFilePath(const std::optional<QString>& configDir)
{
    return configDir.value_or(QDir::homePath()) + QStringLiteral("/.claude.json");
}

std::optional<UsageSnapshot> snapshot(const std::optional<QString>& configDir)
{
    return snapshotAtPath(accountFilePath(configDir));
}

std::optional<UsageSnapshot> snapshot(AgentID agent, const std::optional<QString>& configDir)
{
    switch (agent) {
    case AgentID::claudeCode:
        return snapshot(configDir);
    case AgentID::codex: {
        const QString folder = configDir.value_or(QDir::homePath() + QStringLiteral("/.codex"));
        // No session is named here, so the rollout changed last stands for the account. When it
        // holds no usable record, older rollouts are not tried.
        const auto rollout = newestRollout(folder + QStringLiteral("/sessions"));
        if (!rollout)
            return std::nullopt;
        return transcriptSnapshot(*rollout);
    }
    }
    return std::nullopt;
}

std::optional<UsageSnapshot> snapshot(UsageSource source, const std::optional<QString>& configDir,
                                      const std::optional<QString>& transcriptPath)
{
    switch (source) {
    case UsageSource::cachedAccountFile:
        return snapshot(configDir);
    case UsageSource::transcriptRateLimits:
        // This overload reads the given transcript only and doesn't search the sessions folder for
        // another.
        if (!transcriptPath)
            return std::nullopt;
        return transcriptSnapshot(*transcriptPath);
    case UsageSource::unmetered:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<UsageSnapshot> snapshotAtPath(const QString& path)
{
    const auto document = json::readObjectFile(path);
    if (!document.ok())
        return std::nullopt;

    json::ObjectReader root(*document);
    const auto cached = root.optionalObject(QStringLiteral("cachedUsageUtilization"));
    // An account file without the cached object is an ordinary case and ends the same way as one
    // of the wrong type.
    if (!root.ok() || !cached)
        return std::nullopt;
    json::ObjectReader cache = root.child(*cached, QStringLiteral("cachedUsageUtilization"));
    const auto fetchedAtMs = cache.optionalDouble(QStringLiteral("fetchedAtMs"));
    const auto utilizationObject = cache.optionalObject(QStringLiteral("utilization"));

    std::optional<WireWindow> fiveHour;
    std::optional<WireWindow> sevenDay;
    std::optional<QJsonObject> extraObject;
    std::optional<qint64> extraUtilization, usedCredits, monthlyLimit, decimalPlaces;
    std::optional<QString> currency;
    if (utilizationObject) {
        json::ObjectReader utilization = cache.child(*utilizationObject, QStringLiteral("utilization"));
        fiveHour = readWireWindow(utilization, QStringLiteral("five_hour"));
        sevenDay = readWireWindow(utilization, QStringLiteral("seven_day"));
        extraObject = utilization.optionalObject(QStringLiteral("extra_usage"));
        if (extraObject) {
            json::ObjectReader extra = utilization.child(*extraObject, QStringLiteral("extra_usage"));
            extraUtilization = extra.optionalInteger(QStringLiteral("utilization"));
            usedCredits = extra.optionalInteger(QStringLiteral("used_credits"));
            monthlyLimit = extra.optionalInteger(QStringLiteral("monthly_limit"));
            currency = extra.optionalString(QStringLiteral("currency"));
            decimalPlaces = extra.optionalInteger(QStringLiteral("decimal_places"));
        }
    }
    // Asked after the nested reads, so that a wrong type found at any depth rejects the snapshot
    // as a whole instead of yielding half of it.
    if (!root.ok())
        return std::nullopt;
    // One of the three objects is enough, even with no fields inside: an empty "five_hour" object
    // passes and gives a snapshot whose windows are all absent.
    if (!utilizationObject || (!fiveHour && !sevenDay && !extraObject))
        return std::nullopt;

    UsageSnapshot result;
    result.fiveHour = windowOf(fiveHour);
    result.sevenDay = windowOf(sevenDay);
    // The three amounts belong together, so if one is missing the extra usage is left out.
    // Currency and decimal places have defaults and can't cause that.
    if (extraUtilization && usedCredits && monthlyLimit) {
        UsageSnapshot::ExtraUsage extra;
        extra.utilization = *extraUtilization;
        extra.usedMinor = *usedCredits;
        extra.limitMinor = *monthlyLimit;
        extra.currency = currency.value_or(QStringLiteral("USD"));
        extra.decimalPlaces = decimalPlaces.value_or(2);
        result.extraUsage = extra;
    }
    // The file gives milliseconds and the helper takes seconds: 1700000000000 is passed as
    // 1700000000 and multiplied back there.
    if (fetchedAtMs)
        result.fetchedAt = timeFromSeconds(*fetchedAtMs / 1000.0);
    return result;
}

std::optional<QString> newestRollout(const QString& folder)
{
    const QFileInfo root(folder);
    if (!root.isDir() || !root.isReadable())
        return std::nullopt;
    std::optional<QString> best;
    QDateTime bestTime;
    // Sessions may lie in nested folders, so the walk goes through all levels and reads only names
    // and times, not contents.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".jsonl")))
            continue;
        const QDateTime modified = it.fileInfo().lastModified();
        if (!modified.isValid())
            continue;
        // The comparison is strict, so among files with equal times the one met first stays; the
        // order of the walk decides, not the name.
        if (!best || modified > bestTime) {
            best = path;
            bestTime = modified;
        }
    }
    return best;
}

std::optional<UsageSnapshot> snapshotFromRolloutLine(const QByteArray& line)
{
    // Most lines of a rollout can be other records. Returning none for them tells
    // transcriptSnapshot to go on to the line before.
    const auto document = json::parseObject(line);
    if (!document.ok())
        return std::nullopt;
    json::ObjectReader root(*document);
    const auto payloadObject = root.optionalObject(QStringLiteral("payload"));
    if (!root.ok() || !payloadObject)
        return std::nullopt;
    json::ObjectReader payload = root.child(*payloadObject, QStringLiteral("payload"));
    const auto rateLimitsObject = payload.optionalObject(QStringLiteral("rate_limits"));
    if (!root.ok() || !rateLimitsObject)
        return std::nullopt;
    json::ObjectReader rateLimits = payload.child(*rateLimitsObject, QStringLiteral("rate_limits"));

    bool hasPrimary = false;
    bool hasSecondary = false;
    const WireLimit primary = readLimit(rateLimits, QStringLiteral("primary"), &hasPrimary);
    const WireLimit secondary = readLimit(rateLimits, QStringLiteral("secondary"), &hasSecondary);
    std::optional<bool> hasCredits, unlimited;
    std::optional<QString> balance;
    if (const auto creditsObject = rateLimits.optionalObject(QStringLiteral("credits"))) {
        json::ObjectReader credits = rateLimits.child(*creditsObject, QStringLiteral("credits"));
        hasCredits = credits.optionalBool(QStringLiteral("has_credits"));
        unlimited = credits.optionalBool(QStringLiteral("unlimited"));
        balance = credits.optionalString(QStringLiteral("balance"));
    }
    if (!root.ok())
        return std::nullopt;

    QList<WireLimit> limits;
    if (hasPrimary)
        limits.append(primary);
    if (hasSecondary)
        limits.append(secondary);
    std::optional<UsageSnapshot::Credits> credits;
    // The "has_credits" flag decides whether there are credits at all. If it is missing, a balance
    // on its own is ignored; if it is false, the credits are still reported, with that flag.
    if (hasCredits)
        credits = UsageSnapshot::Credits{*hasCredits, unlimited.value_or(false), balance.value_or(QStringLiteral("0"))};
    // A record that names neither a limit nor credits doesn't end the scan, so an older, fuller
    // one can still be found.
    if (limits.isEmpty() && !credits)
        return std::nullopt;

    UsageSnapshot result;
    // Limits are sorted by their length, not by their name. With a primary of 10080 minutes and a
    // secondary of 300, the secondary fills fiveHour and the primary sevenDay. A limit without a
    // length counts as short. The first match ends each search, so of two short limits the
    // secondary is not used, even when the primary yields no window.
    for (const WireLimit& limit : limits) {
        if (!limit.windowMinutes || *limit.windowMinutes < minutesPerDay) {
            result.fiveHour = windowOf(limit);
            break;
        }
    }
    for (const WireLimit& limit : limits) {
        if (limit.windowMinutes && *limit.windowMinutes >= minutesPerDay) {
            result.sevenDay = windowOf(limit);
            break;
        }
    }
    result.credits = credits;
    return result;
}

std::optional<UsageSnapshot> transcriptSnapshot(const QString& path)
{
    // A rollout is the agent's file: a regular file (through a link), never
    // waited on; what is kept of a line is bounded below.
    QFile file;
    if (!files::openRegularFile(file, path, files::Links::follow))
        return std::nullopt;
    // The size is taken once, so records appended while the scan runs are not seen. An empty file
    // has no record to offer.
    qint64 position = file.size();
    if (position <= 0)
        return std::nullopt;

    // Blocks are read from the end backwards; carry holds the beginning of a
    // line whose start lies in an earlier block.
    QByteArray carry;
    // For a file of 100000 bytes the first pass reads from 34464 to the end and the second from 0
    // to 34464. A short read, as when the file shrinks meanwhile, ends the scan without a result.
    while (position > 0) {
        const qint64 size = std::min(rolloutBlockSize, position);
        position -= size;
        if (!file.seek(position))
            return std::nullopt;
        QByteArray block = file.read(size);
        if (block.size() != size)
            return std::nullopt;
        // Puts the line start just read before the rest kept from the later block. Joining raw
        // bytes before parsing also mends a multi-byte character cut by the block boundary.
        block.append(carry);

        QByteArray complete;
        // At the start of the file the first line has its beginning too, so nothing needs to be
        // carried on.
        if (position == 0) {
            complete = block;
            carry.clear();
        } else {
            // What comes before the first line feed may have begun in an earlier block, so it is
            // carried and not parsed yet; everything after it consists of lines whose start is
            // known.
            const qsizetype newline = block.indexOf('\n');
            if (newline < 0) {
                // A line longer than any record is no record: dropped.
                carry = block.size() > maxRolloutLineBytes ? QByteArray() : block;
                continue;
            }
            carry = block.left(newline);
            complete = block.mid(newline + 1);
        }
        const QList<QByteArray> lines = complete.split('\n');
        // From last to first, so the newest usable record is returned and the earlier blocks stay
        // unread. The empty piece after a final line feed is skipped.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            if (it->isEmpty())
                continue;
            if (auto snapshot = snapshotFromRolloutLine(*it))
                return snapshot;
        }
    }
    return std::nullopt;
}

} // namespace orlo::UsageReader
