/*
 * Parses and encodes JSON with Qt's classes, and reads an object's fields with type checks that
 * name the place of the first failure. Bytes are parsed, checked for their top-level kind and
 * returned as an object or array, which an ObjectReader can then wrap. Its typed getters rest on
 * valueOf and record failures through fail, in one string shared by a reader and its children.
 * Once that string is filled, getters give defaults and forEach stops, so ok() must be checked
 * before the values are used. appendString works apart from this, writing straight into a byte
 * array.
 */
#include "Json.h"

#include "Files.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace orlo::json {

namespace {

Result<QJsonDocument> parseDocument(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return Result<QJsonDocument>::failure(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return document;
}

} // namespace

Result<QJsonObject> parseObject(const QByteArray& data)
{
    auto document = parseDocument(data);
    // The two Result types differ, so the reason is carried over into a new Failure.
    if (!document)
        return Failure{document.reason()};
    if (!document->isObject())
        return Result<QJsonObject>::failure(QStringLiteral("the document is not an object"));
    return document->object();
}

Result<QJsonArray> parseArray(const QByteArray& data)
{
    auto document = parseDocument(data);
    if (!document)
        return Failure{document.reason()};
    if (!document->isArray())
        return Result<QJsonArray>::failure(QStringLiteral("the document is not an array"));
    return document->array();
}

Result<QJsonObject> readObjectFile(const QString& path, qint64 maxBytes)
{
    const Result<QByteArray> data = files::readRegularFile(path, maxBytes, files::Links::follow);
    if (!data)
        return Failure{data.reason()};
    // A parse failure's reason gives an offset but not the path; a caller that reports it has to
    // add the path itself.
    return parseObject(*data);
}

// Indented output ends with a line feed, compact output has none.
QByteArray encodePretty(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }
QByteArray encodePretty(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Indented); }
QByteArray encodeCompact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
QByteArray encodeCompact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

void appendString(QByteArray& out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    auto escape = [&](char16_t unit) {
        const char code[6] = {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
        out.append(code, 6);
    };
    // Up to three bytes per unit (a pair of two gives four), six for an escape.
    out.reserve(out.size() + text.size() * 3 + 2);
    out.append('"');
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        // A run that needs nothing but narrowing goes in one piece.
        const char16_t* run = at;
        // Stops at control characters, the quote, the backslash and anything outside ASCII; 0x7f
        // stays in the run and is written as it is.
        while (run != end && *run >= 0x20 && *run < 0x80 && *run != u'"' && *run != u'\\')
            ++run;
        if (run != at) {
            const qsizetype length = run - at;
            const qsizetype from = out.size();
            out.resize(from + length);
            char* to = out.data() + from;
            for (const char16_t* unit = at; unit != run; ++unit)
                *to++ = char(*unit);
            at = run;
            if (at == end)
                break;
        }
        // The run ended before the end of the text, so this unit needs an escape or more than one
        // byte.
        const char16_t unit = *at++;
        if (unit < 0x80) {
            switch (unit) {
            case u'"': out.append("\\\"", 2); break;
            case u'\\': out.append("\\\\", 2); break;
            case u'\b': out.append("\\b", 2); break;
            case u'\f': out.append("\\f", 2); break;
            case u'\n': out.append("\\n", 2); break;
            case u'\r': out.append("\\r", 2); break;
            case u'\t': out.append("\\t", 2); break;
            default: escape(unit); break;
            }
        } else if (unit < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xe9 becomes c3 a9.
            const char bytes[2] = {char(0xc0 | (unit >> 6)), char(0x80 | (unit & 0x3f))};
            out.append(bytes, 2);
        } else if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
            // Takes the low half as well, so the loop does not meet it again as a lone surrogate.
            // The pair d83d de00 is point 0x1f600, written f0 9f 98 80.
            const char32_t point = QChar::surrogateToUcs4(unit, *at++);
            const char bytes[4] = {char(0xf0 | (point >> 18)), char(0x80 | ((point >> 12) & 0x3f)),
                                   char(0x80 | ((point >> 6) & 0x3f)), char(0x80 | (point & 0x3f))};
            out.append(bytes, 4);
        } else if (QChar::isSurrogate(unit)) {
            escape(unit);
        } else {
            const char bytes[3] = {char(0xe0 | (unit >> 12)), char(0x80 | ((unit >> 6) & 0x3f)), char(0x80 | (unit & 0x3f))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

std::optional<qint64> exactInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt holds whole numbers as 64-bit integers where it can, and the variant shows that. Going
    // through double first would round beyond 2^53: 9007199254740993 would become
    // 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Here 2.5 fails the truncation test and 2^63 the upper bound, while -2^63 is accepted. The
    // range has to be checked before the cast, which is undefined for a double that does not fit.
    const double number = value.toDouble();
    // 2^63 is exactly representable; every double below it that is whole fits.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The error string is allocated at once, so ok() and error() can read through the pointer without
// a null check.
ObjectReader::ObjectReader(QJsonObject object, QString path)
    : m_object(std::move(object)), m_path(std::move(path)), m_error(std::make_shared<QString>())
{
}

void ObjectReader::fail(const QString& key, const QString& reason)
{
    // The stored message contains at least ": ", so it is never empty and ok() turns false even
    // when the reason is empty.
    if (m_error->isEmpty())
        *m_error = pathOf(key) + QStringLiteral(": ") + reason;
}

QString ObjectReader::pathOf(const QString& key) const
{
    // An empty key means the object itself, shown as "$" at the root. Otherwise path "a[0]" and
    // key "b" give "a[0].b".
    if (key.isEmpty())
        return m_path.isEmpty() ? QStringLiteral("$") : m_path;
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

bool ObjectReader::contains(const QString& key) const
{
    auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull();
}

// Returns the value only when it is present and of the asked type. Undefined stands for every
// other case, and Qt's conversions turn it into an empty string, false, 0 or an empty container.
QJsonValue ObjectReader::valueOf(const QString& key, bool required, QJsonValue::Type type, const char* typeName)
{
    // After a failure nothing more is looked up, in this reader or in another sharing its error.
    if (!ok())
        return QJsonValue(QJsonValue::Undefined);
    auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull()) {
        if (required)
            fail(key, QStringLiteral("required value missing"));
        return QJsonValue(QJsonValue::Undefined);
    }
    if (it->type() != type) {
        fail(key, QStringLiteral("expected %1").arg(QLatin1String(typeName)));
        return QJsonValue(QJsonValue::Undefined);
    }
    return *it;
}

QString ObjectReader::requiredString(const QString& key)
{
    return valueOf(key, true, QJsonValue::String, "string").toString();
}

std::optional<QString> ObjectReader::optionalString(const QString& key)
{
    auto value = valueOf(key, false, QJsonValue::String, "string");
    if (value.isUndefined())
        return std::nullopt;
    return value.toString();
}

bool ObjectReader::requiredBool(const QString& key)
{
    return valueOf(key, true, QJsonValue::Bool, "boolean").toBool();
}

std::optional<bool> ObjectReader::optionalBool(const QString& key)
{
    auto value = valueOf(key, false, QJsonValue::Bool, "boolean");
    if (value.isUndefined())
        return std::nullopt;
    return value.toBool();
}

qint64 ObjectReader::requiredInteger(const QString& key)
{
    // optionalInteger takes a missing key as no value rather than an error, so absence has to be
    // reported here first.
    if (ok() && !contains(key)) {
        fail(key, QStringLiteral("required value missing"));
        return 0;
    }
    return optionalInteger(key).value_or(0);
}

std::optional<qint64> ObjectReader::optionalInteger(const QString& key)
{
    // JSON numbers all have the type Double in Qt, whole or not; the check for a whole number
    // follows separately.
    auto value = valueOf(key, false, QJsonValue::Double, "integer");
    if (value.isUndefined())
        return std::nullopt;
    auto integer = exactInteger(value);
    if (!integer)
        fail(key, QStringLiteral("expected integer"));
    return integer;
}

double ObjectReader::requiredDouble(const QString& key)
{
    return valueOf(key, true, QJsonValue::Double, "number").toDouble();
}

std::optional<double> ObjectReader::optionalDouble(const QString& key)
{
    auto value = valueOf(key, false, QJsonValue::Double, "number");
    if (value.isUndefined())
        return std::nullopt;
    return value.toDouble();
}

QJsonObject ObjectReader::requiredObject(const QString& key)
{
    return valueOf(key, true, QJsonValue::Object, "object").toObject();
}

std::optional<QJsonObject> ObjectReader::optionalObject(const QString& key)
{
    auto value = valueOf(key, false, QJsonValue::Object, "object");
    if (value.isUndefined())
        return std::nullopt;
    return value.toObject();
}

QJsonArray ObjectReader::requiredArray(const QString& key)
{
    return valueOf(key, true, QJsonValue::Array, "array").toArray();
}

std::optional<QJsonArray> ObjectReader::optionalArray(const QString& key)
{
    auto value = valueOf(key, false, QJsonValue::Array, "array");
    if (value.isUndefined())
        return std::nullopt;
    return value.toArray();
}

namespace {

// One element that is not a string rejects the whole array; an empty array gives an empty list.
std::optional<QStringList> stringsOf(const QJsonArray& array)
{
    QStringList strings;
    strings.reserve(array.size());
    for (const auto& element : array) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

} // namespace

QStringList ObjectReader::requiredStringArray(const QString& key)
{
    // As in requiredInteger, absence is reported before the optional getter can pass over it.
    if (ok() && !contains(key)) {
        fail(key, QStringLiteral("required value missing"));
        return {};
    }
    return optionalStringArray(key).value_or(QStringList());
}

std::optional<QStringList> ObjectReader::optionalStringArray(const QString& key)
{
    auto array = optionalArray(key);
    if (!array)
        return std::nullopt;
    auto strings = stringsOf(*array);
    // The failure names the array's key, not the index of the offending element.
    if (!strings)
        fail(key, QStringLiteral("expected an array of strings"));
    return strings;
}

std::optional<QMap<QString, QString>> ObjectReader::optionalStringMap(const QString& key)
{
    auto object = optionalObject(key);
    if (!object)
        return std::nullopt;
    QMap<QString, QString> map;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it->isString()) {
            // The entry's own key goes into the path: a number under "b" in map "a" reports "a.b:
            // expected string". Entries gathered so far are dropped.
            fail(key + QLatin1Char('.') + it.key(), QStringLiteral("expected string"));
            return std::nullopt;
        }
        map.insert(it.key(), it->toString());
    }
    return map;
}

ObjectReader ObjectReader::child(const QJsonObject& object, const QString& key) const
{
    ObjectReader reader(object, pathOf(key));
    // Replaces the string made by the constructor with this reader's, so a failure in the child
    // also makes the parent's ok() false.
    reader.m_error = m_error;
    return reader;
}

void ObjectReader::forEach(const QString& key, bool required, const std::function<void(ObjectReader&)>& body)
{
    // A missing required array arrives as an empty one with the error set, which is why ok() is
    // tested as well.
    auto array = required ? std::optional<QJsonArray>(requiredArray(key)) : optionalArray(key);
    if (!array || !ok())
        return;
    // Testing ok() on each pass ends the loop after the first element whose body fails. Elements
    // before it have already been handed to body, so its side effects remain.
    for (qsizetype i = 0; i < array->size() && ok(); ++i) {
        const QString elementKey = key + QStringLiteral("[%1]").arg(i);
        if (!array->at(i).isObject()) {
            fail(elementKey, QStringLiteral("expected object"));
            return;
        }
        ObjectReader element = child(array->at(i).toObject(), elementKey);
        // The reader lives only for this pass; body must not keep a reference to it.
        body(element);
    }
}

} // namespace orlo::json
