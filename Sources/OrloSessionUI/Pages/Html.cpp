/*
 * Escapes text for two destinations: HTML markup, and a JSON array inside a script. The HTML side
 * copies unchanged stretches whole and breaks them only at the five special characters, found
 * through a lookup table; the simpler overloads all end in the one that also collects character
 * marks. The JSON side decides character by character.
 */
#include "OrloSessionUI/Pages/Html.h"

namespace orlo::Html {

namespace {

// The characters escaping replaces have the entry 0x80 in this table.
constexpr unsigned char escapedEntry = 0x80;

struct EscapeTable {
    unsigned char entries[128] = {};
    constexpr EscapeTable()
    {
        for (const char c : {'&', '<', '>', '"', '\''})
            entries[int(c)] = escapedEntry;
    }
};
constexpr EscapeTable escapes;

QStringView replacement(char16_t c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    // Only the five characters marked in the table get here, so what remains is the apostrophe.
    default:
        return u"&#39;";
    }
}

} // namespace

void appendEscaped(QString& out, QStringView text, const CharacterMarks& table, unsigned& marks)
{
    const QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        // The tables cover ASCII only; everything above stays in the current stretch and is copied
        // with it.
        if (c >= 128)
            continue;
        marks |= table.bits[c];
        if (escapes.entries[c] != escapedEntry)
            continue;
        // For "a<b" this appends "a", the next line "&lt;", and the code after the loop the
        // remaining "b".
        out.append(data + start, i - start);
        out += replacement(c);
        start = i + 1;
    }
    // A replacement sets start to at least 1, so 0 means the text needs no change.
    if (start == 0)
        out.append(text);
    else
        out.append(data + start, size - start);
}

void appendEscaped(QString& out, QStringView text)
{
    // All bits are zero, so the marks gathered below stay 0 and can be dropped.
    static constexpr CharacterMarks none;
    unsigned marks = 0;
    appendEscaped(out, text, none, marks);
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

QString jsonArgument(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8 + 4);
    out += u"[\"";
    static constexpr char hex[] = "0123456789abcdef";
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        case u'/':
            // "</script>" inside an inline script would end it.
            out += (i > 0 && text[i - 1] == u'<') ? QStringView(u"\\/") : QStringView(u"/");
            break;
        default:
            // Control characters, and the two line separators JavaScript
            // before ES2019 did not accept inside a string.
            if (c < 0x20 || c == 0x2028 || c == 0x2029) {
                out += u"\\u";
                out += QLatin1Char(hex[(c >> 12) & 0xF]);
                out += QLatin1Char(hex[(c >> 8) & 0xF]);
                out += QLatin1Char(hex[(c >> 4) & 0xF]);
                out += QLatin1Char(hex[c & 0xF]);
            } else {
                out += QChar(c);
            }
        }
    }
    out += u"\"]";
    return out;
}

} // namespace orlo::Html
