/*
 * Encodes text for TOML overrides one UTF-16 unit at a time, with stringArray() quoting its items
 * through basicString().
 */
#include "TomlText.h"

namespace orlo::TomlText {

QString basicString(const QString& text)
{
    QString out;
    // Room for the text and its two quotation marks; escapes make the string grow beyond it.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += QLatin1String("\\u") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString stringArray(const QStringList& items)
{
    QStringList encoded;
    encoded.reserve(items.size());
    for (const QString& item : items)
        encoded.append(basicString(item));
    // An empty list gives [].
    return QLatin1Char('[') + encoded.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace orlo::TomlText
