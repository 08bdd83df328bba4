/*
 * Turns ISO 8601 text into a date-time, trying a strict reader for the common shape first and the
 * general parser after it. The strict reader checks fixed positions and computes the UTC
 * milliseconds itself. A refusal from it is not final, only a handover to the slower path.
 */
#include "TranscriptTimestamp.h"

#include "OrloCore/Foundation/Text.h"


namespace orlo::TranscriptTimestamp {

namespace {

// Reads exactly count digits; out is written only on success.
bool digits(std::string_view s, size_t at, size_t count, int& out)
{
    if (at + count > s.size())
        return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 daysFromCivil(int y, int m, int d)
{
    // January and February count as months of the previous year, which puts the leap day last. For
    // 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives
    // 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m)
{
    // The month indexes this table, so callers must have checked that it is 1 to 12.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// The common shape "YYYY-MM-DDTHH:MM:SS[.f+](Z|+HH:MM|-HH:MM)", read without
// allocating. Anything else is left to the general parser.
std::optional<QDateTime> parseFast(std::string_view s)
{
    int year, month, day, hour, minute, second;
    // Twenty characters are the 19 up to the seconds plus at least one more, so reading s[19]
    // below is in range.
    if (s.size() < 20 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-'
        || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':'
        || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    size_t at = 19;
    qint64 millis = 0;
    if (s[at] == '.') {
        ++at;
        const size_t start = at;
        // The scale runs 100, 10, 1, then 0, so ".5" gives 500 and ".789123" gives 789, cut and
        // not rounded.
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            millis += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    if (at >= s.size())
        return std::nullopt;
    qint64 offsetSeconds = 0;
    if (s[at] == 'Z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: 12:00:00+02:00 becomes 10:00:00.
        offsetSeconds = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes this reader refuse.
    if (at != s.size())
        return std::nullopt;
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, Qt::UTC);
}

} // namespace

std::optional<QDateTime> parse(std::string_view utf8)
{
    if (auto fast = parseFast(utf8))
        return fast;
    return text::parseIso8601(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::optional<QDateTime> parse(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QByteArray utf8 = value.toString().toUtf8();
    return parse(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace orlo::TranscriptTimestamp
