#include "OrloSessionUI/Pages/Html.h"

namespace orlo::Html {

namespace {

// The characters below 64 that escaping replaces: & " ' < >.
constexpr quint64 escapedBelow64 = (1ull << '&') | (1ull << '"') | (1ull << '\'') | (1ull << '<') | (1ull << '>');

inline bool needsEscape(char16_t c)
{
    return c < 64 && ((escapedBelow64 >> c) & 1);
}

} // namespace

void appendEscaped(QString& out, QStringView text)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    const QChar* data = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (!needsEscape(c))
            continue;
        QStringView replacement;
        switch (c) {
        case u'&':
            replacement = u"&amp;";
            break;
        case u'<':
            replacement = u"&lt;";
            break;
        case u'>':
            replacement = u"&gt;";
            break;
        case u'"':
            replacement = u"&quot;";
            break;
        case u'\'':
            replacement = u"&#39;";
            break;
        default:
            continue;
        }
        out.append(data + start, i - start);
        out.append(replacement);
        start = i + 1;
    }
    if (start == 0)
        out.append(text);
    else
        out.append(data + start, size - start);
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
