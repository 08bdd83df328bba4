/*
 * Makes a bounded copy of text for layout. shown() takes a prefix no longer than readLength(),
 * walks it grapheme by grapheme, copies the code points that pass its filter and stops at the
 * first letter that would exceed the form's cap. The ellipsis and the isolate marks are added
 * after that walk, so they come on top of the cap.
 */
#include "OrloCore/Foundation/OutsideText.h"

#include "OrloCore/Foundation/Text.h"

#include <QChar>

namespace orlo::OutsideText {

namespace {

constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';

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

// For one line this is 512 * (4 + 2) * 4 = 12288 units, for a block 196608.
qsizetype readLength(Form form)
{
    // Dropped marks and controls are read past, but not without end.
    return (form == Form::line ? lineLength : blockLength) * (marksPerLetter + 2) * 4;
}

QString shown(QStringView text, Form form)
{
    const bool oneLine = form == Form::line;
    const qsizetype limit = oneLine ? lineLength : blockLength;
    // Only this much of the text is walked, letter by letter.
    qsizetype readLimit = std::min(text.size(), readLength(form));
    // A surrogate pair straddling the limit is left out whole, or the prefix would end in half a
    // character.
    if (readLimit < text.size() && text[readLimit - 1].isHighSurrogate() && text[readLimit].isLowSurrogate())
        --readLimit;
    const QStringView read = text.first(readLimit);
    QString out;
    out.reserve(std::min(read.size(), limit) + 3);
    bool cut = read.size() < text.size();
    bool rightToLeft = false;
    text::forEachGrapheme(read, [&](qsizetype start, qsizetype end) {
        // A letter and the marks on it, of which the first few are kept.
        const qsizetype before = out.size();
        bool letterRightToLeft = false;
        int marks = 0;
        text::forEachCodePoint(read.sliced(start, end - start), [&](char32_t c, qsizetype from, qsizetype to) {
            if (isDirectionControl(c) || (text::isCombiningMark(c) && ++marks > marksPerLetter))
                return;
            letterRightToLeft = letterRightToLeft || isRightToLeft(c);
            out.append(read.sliced(start + from, to - from));
        });
        // The letter is taken back whole, so a cut never parts it from its marks. Output of
        // exactly limit units still fits.
        if (out.size() > limit) {
            out.truncate(before);
            cut = true;
            return false;
        }
        // Updated only for a letter that stayed, so a dropped one cannot cause isolation.
        rightToLeft = rightToLeft || letterRightToLeft;
        return true;
    });
    if (cut)
        out.append(u'\u2026');
    if (oneLine && rightToLeft) {
        out.prepend(QChar(firstStrongIsolate));
        out.append(QChar(popDirectionalIsolate));
    }
    return out;
}

} // namespace orlo::OutsideText
