#pragma once

#include "OrloCore/Foundation/Text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

// The order in which skills sort names and paths: by Unicode code point after
// canonical composition (NFC), case-sensitive, so "Zeta" comes before "alpha".
namespace orlo::SkillTextOrder {

// Text below U+0300 holds no combining marks and is its own NFC form.
inline bool isPlainlyComposed(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

inline bool less(const QString& a, const QString& b)
{
    if (isPlainlyComposed(a) && isPlainlyComposed(b))
        return text::codePointLess(a, b);
    return text::codePointLess(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

inline QStringList sorted(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(), less);
    return texts;
}

// Sorts values by a text key, keeping the order of equal keys.
template <class T, class Key>
void stableSortBy(QList<T>& values, Key key)
{
    std::stable_sort(values.begin(), values.end(), [&key](const T& a, const T& b) { return less(key(a), key(b)); });
}

// Plain code-point order, without composition: the order of reports.
inline QStringList sortedByCodePoint(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return text::codePointLess(a, b); });
    return texts;
}

} // namespace orlo::SkillTextOrder
