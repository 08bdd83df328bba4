#pragma once

#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>

namespace orlo::sqlite {

// Where a row stands in an answer ordered by a time and then by row id.
struct RowKey {
    double time = 0;
    qint64 row = 0;

    bool operator==(const RowKey&) const = default;
};

// An answer kept in its query's order (by time, then row id; ascending or
// descending) with each row's key, so that rows changed since it was read
// can be taken out and their present form put back where the query puts it.
// The rows are handed out as one shared list; a change copies them only when
// it takes a row out while that list is still held elsewhere.
template <class Row>
class KeptRows {
public:
    explicit KeptRows(bool ascending = true) : m_ascending(ascending) {}

    const QList<Row>& rows() const { return m_rows; }
    const QList<RowKey>& keys() const { return m_keys; }
    bool ascending() const { return m_ascending; }

    void reserve(qsizetype size)
    {
        m_rows.reserve(size);
        m_keys.reserve(size);
    }

    // A row read in the query's order.
    void append(Row row, const RowKey& key)
    {
        m_rows.append(std::move(row));
        m_keys.append(key);
    }

    // Takes out the rows for which take(row, key) holds.
    template <class Take>
    void removeIf(Take take)
    {
        const qsizetype size = m_rows.size();
        qsizetype first = 0;
        while (first < size && !take(std::as_const(m_rows)[first], std::as_const(m_keys)[first]))
            ++first;
        if (first == size)
            return;
        qsizetype kept = first;
        for (qsizetype i = first + 1; i < size; ++i) {
            if (take(std::as_const(m_rows)[i], std::as_const(m_keys)[i]))
                continue;
            m_rows[kept] = std::move(m_rows[i]);
            m_keys[kept] = m_keys[i];
            ++kept;
        }
        m_rows.erase(m_rows.begin() + kept, m_rows.end());
        m_keys.erase(m_keys.begin() + kept, m_keys.end());
    }

    void remove(const QSet<qint64>& ids)
    {
        removeIf([&](const Row&, const RowKey& key) { return ids.contains(key.row); });
    }

    // Puts each row where the query puts it.
    void insert(Row row, const RowKey& key)
    {
        const auto at = std::upper_bound(m_keys.cbegin(), m_keys.cend(), key,
                                         [&](const RowKey& a, const RowKey& b) { return before(a, b); });
        const qsizetype index = at - m_keys.cbegin();
        m_rows.insert(index, std::move(row));
        m_keys.insert(index, key);
    }

    // True when a comes before b in the query's order.
    bool before(const RowKey& a, const RowKey& b) const
    {
        if (a.time != b.time)
            return m_ascending ? a.time < b.time : a.time > b.time;
        return m_ascending ? a.row < b.row : a.row > b.row;
    }

private:
    QList<Row> m_rows;
    QList<RowKey> m_keys;
    bool m_ascending = true;
};

} // namespace orlo::sqlite
