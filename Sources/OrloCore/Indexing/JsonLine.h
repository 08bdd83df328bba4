#pragma once

// Fast reading of single JSON Lines records with simdjson's on-demand API.
// Transcripts reach hundreds of megabytes; Qt's JSON stays for small files.

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <optional>
#include <string_view>

namespace orlo::jsonline {

namespace od = simdjson::ondemand;

// The calling thread's parser and padded copy of the line. A record is parsed
// into it; string views taken from the document stay valid until the next
// parse on the same thread.
od::parser& threadParser();
// Copies line into the thread's padded buffer and starts a document over it.
// Fails when the bytes cannot start a document.
simdjson::error_code iterate(QByteArrayView line, od::document& document);

inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::optional<std::string_view> string(od::value value)
{
    od::json_type type;
    if (value.type().get(type) || type != od::json_type::string)
        return std::nullopt;
    std::string_view text;
    if (value.get_string().get(text))
        return std::nullopt;
    return text;
}

inline std::optional<bool> boolean(od::value value)
{
    od::json_type type;
    if (value.type().get(type) || type != od::json_type::boolean)
        return std::nullopt;
    bool flag = false;
    if (value.get_bool().get(flag))
        return std::nullopt;
    return flag;
}

inline bool isType(od::value value, od::json_type expected)
{
    od::json_type type;
    return !value.type().get(type) && type == expected;
}

// The value as a number, when it is one.
inline std::optional<od::number> numberValue(od::value value)
{
    if (!isType(value, od::json_type::number))
        return std::nullopt;
    od::number n;
    if (value.get_number().get(n))
        return std::nullopt;
    return n;
}

// A number of any kind, as a double (large integers lose precision).
inline std::optional<double> number(od::value value)
{
    const std::optional<od::number> found = numberValue(value);
    if (!found)
        return std::nullopt;
    od::number n = *found;
    return n.as_double();
}

enum class Fraction { refused, dropped };

// A number as a signed 64-bit integer: absent outside that range, and for a
// number with a fraction unless the fraction is dropped.
inline std::optional<qint64> integer(od::value value, Fraction fraction)
{
    const std::optional<od::number> found = numberValue(value);
    if (!found)
        return std::nullopt;
    od::number n = *found;
    if (n.is_int64())
        return qint64(n.get_int64());
    if (n.is_uint64())
        return std::nullopt; // above the signed range
    const double d = n.get_double();
    if (d != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    if (fraction == Fraction::refused && double(qint64(d)) != d)
        return std::nullopt;
    return qint64(d);
}

// A number with an exact whole value within the signed 64-bit range.
inline std::optional<qint64> exactInteger(od::value value)
{
    return integer(value, Fraction::refused);
}

// A number's whole part (fraction dropped), when it fits the signed range.
inline std::optional<qint64> truncatedInteger(od::value value)
{
    return integer(value, Fraction::dropped);
}

// A string value as text; absent for a value of any other type.
inline std::optional<QString> optionalText(od::value value)
{
    const std::optional<std::string_view> found = string(value);
    return found ? std::optional<QString>(toQString(*found)) : std::nullopt;
}

// True when nothing but white space follows what was read of the document.
inline bool atEnd(od::document& document)
{
    const char* location = nullptr;
    return document.current_location().get(location) == simdjson::OUT_OF_BOUNDS;
}

// Walks the fields of an object in order; body(key, value) returns false to
// stop with an error. Returns false when the object is malformed.
template <class Body>
bool forEachField(od::object object, Body&& body)
{
    for (auto result : object) {
        if (result.error())
            return false;
        od::field field = std::move(result).value_unsafe();
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        if (!body(key, field.value()))
            return false;
    }
    return true;
}

// Walks the fields of value when it is an object, as forEachField; a value of
// another type has no fields to walk (true).
template <class Body>
bool forEachFieldIfObject(od::value value, Body&& body)
{
    if (!isType(value, od::json_type::object))
        return true;
    od::object object;
    if (value.get_object().get(object))
        return false;
    return forEachField(object, std::forward<Body>(body));
}

} // namespace orlo::jsonline
