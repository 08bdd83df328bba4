#pragma once

#include "Sqlite.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace orlo::sqlite {

// Texts read over many rows, each distinct value decoded once: rows that
// repeat a value (a repository path, a branch, a panel id, a title) share one
// string instead of each holding a copy of its own. For columns that seldom
// repeat (identifiers, bodies) Statement::text is the cheaper read.
class SharedTexts {
public:
    // A NULL gives the empty text.
    QString text(const Statement& row, int column)
    {
        const QByteArrayView bytes = row.bytesView(column);
        if (bytes.isEmpty())
            return row.text(column); // an empty text and NULL stay apart, as there
        const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
        if (const auto found = m_texts.constFind(key); found != m_texts.constEnd())
            return *found;
        QString text = QString::fromUtf8(bytes);
        if (m_texts.size() < maxTexts)
            m_texts.insert(bytes.toByteArray(), text);
        return text;
    }

    std::optional<QString> optionalText(const Statement& row, int column)
    {
        if (row.isNull(column))
            return std::nullopt;
        return text(row, column);
    }

private:
    // Past this many distinct values the column hardly repeats; the rest are
    // decoded each time.
    static constexpr qsizetype maxTexts = 512;

    QHash<QByteArray, QString> m_texts;
};

} // namespace orlo::sqlite
