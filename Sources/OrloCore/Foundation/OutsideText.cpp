#include "OrloCore/Foundation/OutsideText.h"

#include <QChar>

namespace orlo::OutsideText {

namespace {

constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';

bool isMark(char32_t c)
{
    if (c < 0x300)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isRightToLeft(char32_t c)
{
    if (c < 0x590)
        return false;
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

QString shown(QStringView text, Form form)
{
    const bool oneLine = form == Form::line;
    const qsizetype limit = oneLine ? lineLength : blockLength;
    // Dropped marks and controls are read past, but not without end.
    const qsizetype readLimit = limit * (marksPerLetter + 2) * 4;
    QString out;
    out.reserve(std::min(text.size(), limit) + 3);
    bool cut = false;
    bool rightToLeft = false;
    int marks = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (at >= readLimit) {
            cut = true;
            break;
        }
        char32_t c = text[at].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        at += units;
        if (isDirectionControl(c))
            continue;
        if (isMark(c)) {
            if (++marks > marksPerLetter)
                continue;
        } else {
            marks = 0;
        }
        if (out.size() + units > limit) {
            cut = true;
            break;
        }
        rightToLeft = rightToLeft || isRightToLeft(c);
        if (units == 2) {
            out.append(text[at - 2]);
            out.append(text[at - 1]);
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    if (cut)
        out.append(u'\u2026');
    if (oneLine && rightToLeft) {
        out.prepend(QChar(firstStrongIsolate));
        out.append(QChar(popDirectionalIsolate));
    }
    return out;
}

} // namespace orlo::OutsideText
