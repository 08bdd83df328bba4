/*
 * Reads and edits the top level of a JSON object as raw text, without building a tree of its
 * values. members() scans once and records where each member starts and ends; find() picks one by
 * its decoded key, and string(), integer() and boolean() read a value's bytes. edited() overwrites
 * members at those offsets within the buffer, or has rebuild() lay out a new object where they
 * don't fit. The offsets hold only for the text they were taken from. The scan follows just the
 * outline, while isValid() parses in full.
 */
#include "OrloCore/Browser/JsonMembers.h"

#include "OrloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <simdjson.h>

#include <cstring>
#include <limits>

namespace orlo::JsonMembers {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives json.size() when only blanks are left, so callers check the bound before they read a
// character.
qsizetype skipSpace(QByteArrayView json, qsizetype at)
{
    while (at < json.size() && isSpace(json[at]))
        ++at;
    return at;
}

// `at` is an opening quote: the index just past the closing one, or -1.
qsizetype skipString(QByteArrayView json, qsizetype at)
{
    const char* data = json.data();
    qsizetype from = at + 1;
    while (from < json.size()) {
        const void* found = std::memchr(data + from, '"', size_t(json.size() - from));
        if (!found)
            return -1;
        const qsizetype quote = static_cast<const char*>(found) - data;
        // A quote after an odd run of backslashes is escaped and the search goes on; after an even
        // run it closes the string. So \" continues, while \\" ends, its backslashes being a pair.
        // The count stops at the opening quote.
        qsizetype backslashes = 0;
        while (quote - 1 - backslashes > at && data[quote - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
    return -1;
}

// Just past the value that starts at `at`, or -1.
qsizetype skipValue(QByteArrayView json, qsizetype at)
{
    if (at >= json.size())
        return -1;
    const char first = json[at];
    if (first == '"')
        return skipString(json, at);
    if (first == '{' || first == '[') {
        int depth = 0;
        qsizetype i = at;
        while (i < json.size()) {
            const char c = json[i];
            // Strings are jumped over whole, so that a bracket inside one, as in {"a":"}"},
            // doesn't change the depth.
            if (c == '"') {
                i = skipString(json, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return -1;
    }
    // A number or literal runs up to the next blank, comma or closing bracket; its spelling isn't
    // checked here.
    qsizetype i = at;
    while (i < json.size() && !isSpace(json[i]) && json[i] != ',' && json[i] != '}' && json[i] != ']')
        ++i;
    // An empty run means that the value is missing, as in {"a":}.
    return i == at ? -1 : i;
}

QString unescapedKey(QByteArrayView raw)
{
    // raw holds the quotes.
    const QByteArrayView inner = raw.sliced(1, raw.size() - 2);
    if (!inner.contains('\\'))
        return QString::fromUtf8(inner);
    return string(raw).value_or(QString());
}

} // namespace

// An empty object gives an empty list, while nullopt means that the text isn't one object with
// nothing but blanks around it. Duplicate keys are kept, in order.
std::optional<std::vector<Member>> members(QByteArrayView json)
{
    qsizetype at = skipSpace(json, 0);
    if (at >= json.size() || json[at] != '{')
        return std::nullopt;
    std::vector<Member> found;
    at = skipSpace(json, at + 1);
    if (at < json.size() && json[at] == '}') {
        at = skipSpace(json, at + 1);
        return at == json.size() ? std::optional(found) : std::nullopt;
    }
    while (true) {
        if (at >= json.size() || json[at] != '"')
            return std::nullopt;
        Member member;
        member.start = at;
        const qsizetype keyEnd = skipString(json, at);
        if (keyEnd < 0)
            return std::nullopt;
        member.key = unescapedKey(json.sliced(at, keyEnd - at));
        at = skipSpace(json, keyEnd);
        if (at >= json.size() || json[at] != ':')
            return std::nullopt;
        at = skipSpace(json, at + 1);
        member.valueStart = at;
        member.valueEnd = skipValue(json, at);
        if (member.valueEnd < 0)
            return std::nullopt;
        found.push_back(std::move(member));
        at = skipSpace(json, found.back().valueEnd);
        if (at >= json.size())
            return std::nullopt;
        if (json[at] == ',') {
            at = skipSpace(json, at + 1);
            // The loop's first check wants a quote next, so a comma right before the closing brace
            // is refused.
            continue;
        }
        if (json[at] != '}')
            return std::nullopt;
        at = skipSpace(json, at + 1);
        return at == json.size() ? std::optional(std::move(found)) : std::nullopt;
    }
}

// Returns the first match, or null, pointing into the caller's vector, which must outlive the
// pointer. The search goes on past the first match only to learn whether there is a second.
const Member* find(const std::vector<Member>& members, QStringView key, bool* duplicate)
{
    const Member* first = nullptr;
    if (duplicate)
        *duplicate = false;
    for (const Member& member : members) {
        if (member.key != key)
            continue;
        if (!first) {
            first = &member;
        } else {
            if (duplicate)
                *duplicate = true;
            break;
        }
    }
    return first;
}

bool isValid(QByteArrayView json)
{
    // Each thread keeps one parser, whose buffers are used again from call to call. The true below
    // lets simdjson copy the input where it lacks the padding that the parser reads past the end.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(json.data(), size_t(json.size()), true).get(root) == simdjson::SUCCESS;
}

std::optional<QString> string(QByteArrayView value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    const QByteArrayView inner = value.sliced(1, value.size() - 2);
    if (!inner.contains('\\'))
        return QString::fromUtf8(inner);
    // QJsonDocument is given an array holding the string, since a bare string isn't accepted as a
    // document by every Qt version.
    QByteArray wrapped;
    wrapped.reserve(value.size() + 2);
    wrapped.append('[').append(value).append(']');
    const QJsonDocument document = QJsonDocument::fromJson(wrapped);
    if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isString())
        return std::nullopt;
    return document.array().at(0).toString();
}

std::optional<qint64> integer(QByteArrayView value)
{
    qsizetype i = 0;
    const bool negative = !value.isEmpty() && value[0] == '-';
    if (negative)
        ++i;
    if (i >= value.size())
        return std::nullopt;
    quint64 magnitude = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tests before multiplying, so the sum can't overflow. At 922337203685477580 a next digit
        // of 7 passes and gives the largest qint64, but 8 lowers the limit to 922337203685477579
        // and is refused. The lowest qint64 is refused too, its magnitude being one larger.
        if (magnitude > (quint64(std::numeric_limits<qint64>::max()) - quint64(c - '0')) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + quint64(c - '0');
    }
    return negative ? -qint64(magnitude) : qint64(magnitude);
}

std::optional<bool> boolean(QByteArrayView value)
{
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

QByteArray rebuild(QByteArrayView json, const std::vector<Member>& members, const std::vector<Replacement>& replacements,
                   const std::vector<QByteArray>& appended)
{
    // An upper bound, counting a comma for each member and replaced ones at both lengths, so that
    // the appends below needn't reallocate.
    qsizetype size = 2;
    for (const Member& member : members)
        size += member.valueEnd - member.start + 1;
    for (const QByteArray& text : appended)
        size += text.size() + 1;
    for (const Replacement& replacement : replacements)
        if (replacement.text)
            size += replacement.text->size();
    QByteArray out;
    out.reserve(size);
    out.append('{');
    bool first = true;
    const auto add = [&](QByteArrayView text) {
        if (!first)
            out.append(',');
        first = false;
        out.append(text);
    };
    for (qsizetype index = 0; index < qsizetype(members.size()); ++index) {
        const Replacement* replaced = nullptr;
        for (const Replacement& replacement : replacements)
            if (replacement.member == index)
                replaced = &replacement;
        // Untouched members are copied byte for byte; a replacement without text matches neither
        // branch, which drops its member.
        if (!replaced) {
            const Member& member = members[size_t(index)];
            add(json.sliced(member.start, member.valueEnd - member.start));
        } else if (replaced->text) {
            add(*replaced->text);
        }
    }
    for (const QByteArray& text : appended)
        add(text);
    out.append('}');
    return out;
}

// The length of json never changes, so the offsets of the other members stay right. Putting "id":7
// over "id":12345 writes 6 bytes and 4 blanks. Empty text removes the member; text that is too
// long returns false with nothing written.
bool replaceInPlace(QByteArray& json, const std::vector<Member>& members, qsizetype member, QByteArrayView text)
{
    const Member& target = members[size_t(member)];
    qsizetype from = target.start;
    qsizetype to = target.valueEnd;
    if (text.isEmpty()) {
        // The comma before it, or after it when it comes first.
        if (member > 0)
            from = members[size_t(member - 1)].valueEnd;
        else if (members.size() > 1)
            to = members[1].start;
    } else if (text.size() > to - from) {
        return false;
    }
    // data() first makes a copy if the bytes are shared with another QByteArray.
    char* data = json.data();
    std::memcpy(data + from, text.data(), size_t(text.size()));
    std::memset(data + from + text.size(), ' ', size_t(to - from - text.size()));
    return true;
}

void appendMember(QByteArray& json, const std::vector<Member>& members, QByteArrayView text)
{
    // Searches from the end, as blanks may follow the closing brace.
    qsizetype close = json.size() - 1;
    while (close > 0 && json[close] != '}')
        --close;
    QByteArray inserted;
    inserted.reserve(text.size() + 1);
    if (!members.empty())
        inserted.append(',');
    inserted.append(text);
    json.insert(close, inserted);
}

// Takes json by value, so a caller that moves in its only copy has that buffer edited itself.
QByteArray edited(QByteArray json, const std::vector<Member>& members, const std::vector<Replacement>& replacements,
                  const std::vector<QByteArray>& appended)
{
    // Sizes are checked before any byte changes, because rebuild() needs the original text at the
    // offsets.
    for (const Replacement& replacement : replacements) {
        const Member& member = members[size_t(replacement.member)];
        if (replacement.text && replacement.text->size() > member.valueEnd - member.start)
            return rebuild(json, members, replacements, appended);
    }
    // Removing every member and adding others would leave a stray comma.
    if (!appended.empty() && replacements.size() >= members.size())
        return rebuild(json, members, replacements, appended);
    for (const Replacement& replacement : replacements)
        replaceInPlace(json, members, replacement.member, replacement.text ? QByteArrayView(*replacement.text) : QByteArrayView());
    // An empty object with something to append has already gone to rebuild(), as 0 >= 0, so
    // appendMember() puts in its comma each time here.
    for (const QByteArray& text : appended)
        appendMember(json, members, text);
    return json;
}

QByteArray quoted(QStringView text)
{
    QByteArray out;
    json::appendString(out, text);
    return out;
}

// valueText goes in as it stands and must already be JSON. The result is a whole member, the form
// that replacements and appended texts take.
QByteArray memberText(QStringView key, QByteArrayView valueText)
{
    QByteArray out = quoted(key);
    out.append(':').append(valueText);
    return out;
}

} // namespace orlo::JsonMembers
