#pragma once

#include "Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orlo::json {

// Whole documents. A document whose top level is not of the asked kind fails.
Result<QJsonObject> parseObject(const QByteArray& data);
Result<QJsonArray> parseArray(const QByteArray& data);
// The most a JSON file Orlo reads may hold (an agent's account file grows
// with its history; none comes near this).
constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
// Reads a whole file whose top level must be an object: a regular file (an
// agent's may be a link to one) of at most maxBytes, opened without waiting.
Result<QJsonObject> readObjectFile(const QString& path, qint64 maxBytes = maxFileBytes);

// Encoding with sorted keys (objects keep their keys sorted), pretty-printed or compact.
QByteArray encodePretty(const QJsonObject& object);
QByteArray encodePretty(const QJsonArray& array);
QByteArray encodeCompact(const QJsonObject& object);
QByteArray encodeCompact(const QJsonArray& array);
// Appends text as a JSON string, quotes included, byte for byte as the
// encoders above write it: '"', '\\' and control characters escaped (the
// short forms where JSON has them), everything else as UTF-8, and a lone
// surrogate as "\\u" and its four hex digits.
void appendString(QByteArray& out, QStringView text);

// A number that is exactly a whole number within the 64-bit range; anything else
// (a fraction, a non-number, out of range) gives no value.
std::optional<qint64> exactInteger(const QJsonValue& value);

// Reads the fields of one object with the decoders' rules:
// - required: a missing key, null or a value of another type is an error;
// - optional: a missing key or null gives no value; a value of another type is
//   an error (a wrong type fails the whole document, it is never read as absent);
// - integers are accepted only when the number is exactly a whole number.
// The first error is kept and shared with every reader made by child() or
// forEach(), so one check of ok() at the end covers a whole document. After an
// error the readers return default values.
class ObjectReader {
public:
    explicit ObjectReader(QJsonObject object, QString path = {});

    const QJsonObject& object() const { return m_object; }
    bool ok() const { return m_error->isEmpty(); }
    QString error() const { return *m_error; }
    // Records a failure of a check of the caller's own (the first one wins).
    void fail(const QString& key, const QString& reason);

    bool contains(const QString& key) const; // present and not null

    QString requiredString(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    bool requiredBool(const QString& key);
    std::optional<bool> optionalBool(const QString& key);
    qint64 requiredInteger(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    double requiredDouble(const QString& key);
    std::optional<double> optionalDouble(const QString& key);
    QJsonObject requiredObject(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);
    QJsonArray requiredArray(const QString& key);
    std::optional<QJsonArray> optionalArray(const QString& key);
    QStringList requiredStringArray(const QString& key);
    std::optional<QStringList> optionalStringArray(const QString& key);
    std::optional<QMap<QString, QString>> optionalStringMap(const QString& key);

    // A reader for a nested object that shares this reader's error.
    ObjectReader child(const QJsonObject& object, const QString& key) const;
    // Calls body for each element of the array at key, which must hold objects.
    // A missing or null key is an empty array unless required.
    void forEach(const QString& key, bool required, const std::function<void(ObjectReader&)>& body);

private:
    QJsonValue valueOf(const QString& key, bool required, QJsonValue::Type type, const char* typeName);
    QString pathOf(const QString& key) const;

    QJsonObject m_object;
    QString m_path;
    std::shared_ptr<QString> m_error;
};

} // namespace orlo::json
