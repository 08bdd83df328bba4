#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace orlo::JsonMembers {

// DevTools messages read the way the target router needs them: the members of
// the top-level object found where they lie in the text, values skipped
// rather than built, so a reply of many megabytes is passed on with its id
// and session rewritten and nothing else copied more than once.

// One member of an object: its key (unescaped) and where its text lies.
struct Member {
    QString key;
    qsizetype start = 0; // the key's opening quote
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0; // just past the value

    QByteArrayView value(QByteArrayView json) const { return json.sliced(valueStart, valueEnd - valueStart); }
    bool operator==(const Member&) const = default;
};

// The members of the object that `json` holds, in order; none when the text
// is not one object. Values are skipped by their brackets and quotes, not
// checked: use isValid() for text from outside.
std::optional<std::vector<Member>> members(QByteArrayView json);

// The first member with the key; `duplicate` tells whether there is another.
const Member* find(const std::vector<Member>& members, QStringView key, bool* duplicate = nullptr);

// Whether the text is one well-formed JSON document: UTF-8, control
// characters escaped, nothing after it.
bool isValid(QByteArrayView json);

// Readers of a value's text; none when it is of another kind.
std::optional<QString> string(QByteArrayView value);
std::optional<qint64> integer(QByteArrayView value);
std::optional<bool> boolean(QByteArrayView value);
inline bool isObject(QByteArrayView value) { return value.startsWith('{'); }

// `json` rebuilt as one object: its members in order, each of them
// replaced by its text in `replacements` where given (empty: left out), then
// the texts of `appended` (each `"key":value`).
struct Replacement {
    qsizetype member = 0; // index into the members
    std::optional<QByteArray> text;
};
QByteArray rebuild(QByteArrayView json, const std::vector<Member>& members, const std::vector<Replacement>& replacements,
                   const std::vector<QByteArray>& appended);

// Edits in place, keeping every offset: the member's text becomes `text`,
// padded with blanks to its old length, or blanks alone (with the comma that
// joins it to its neighbour) when `text` is empty. False, and nothing
// changed, when `text` is longer than the member's room. A large message
// edited so is neither copied nor moved when nobody else holds it.
bool replaceInPlace(QByteArray& json, const std::vector<Member>& members, qsizetype member, QByteArrayView text);
// Adds `"key":value` text as the object's last member, in place.
void appendMember(QByteArray& json, const std::vector<Member>& members, QByteArrayView text);

// rebuild() done in place where every replacement fits its member's room
// (appended members go before the closing brace); rebuilt otherwise.
QByteArray edited(QByteArray json, const std::vector<Member>& members, const std::vector<Replacement>& replacements,
                  const std::vector<QByteArray>& appended);

// `"key":<value text>`.
QByteArray memberText(QStringView key, QByteArrayView valueText);
QByteArray quoted(QStringView text);

} // namespace orlo::JsonMembers
