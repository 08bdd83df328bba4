/*
 * Turns a file name into a git ignore pattern that matches it literally, escaping special
 * characters first and trailing spaces afterwards.
 */
#include "OrloCore/Git/IgnorePattern.h"

namespace orlo::IgnorePattern {

QString literal(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\')
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    // git drops trailing spaces unless each is escaped.
    qsizetype spaces = 0;
    while (spaces < escaped.size() && escaped.at(escaped.size() - 1 - spaces) == u' ')
        ++spaces;
    if (spaces) {
        escaped.chop(spaces);
        for (qsizetype i = 0; i < spaces; ++i)
            escaped.append(QStringLiteral("\\ "));
    }
    return escaped;
}

} // namespace orlo::IgnorePattern
