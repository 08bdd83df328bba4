#pragma once

#include "OrloCore/Browser/NavigatorDormant.h"

#include <QWidget>

#include <optional>

namespace orlo {

// The rows of a browser panel's launcher (start page, address field's list):
// section titles, listening ports, closed pages, favourites and the address
// field's own rows, one under the other, at a roomy or compact scale, with
// the highlighted row marked. A click on a row commits it.
class LauncherList : public QWidget {
    Q_OBJECT

public:
    enum class Scale { compact, roomy };

    // What a row shows: a symbol, a label and a detail after " — ".
    struct Item {
        QString symbol;
        QString label;
        std::optional<QString> detail;
        bool operator==(const Item&) const = default;
    };
    // None for a section title.
    static std::optional<Item> item(const DormantRow& row);

    explicit LauncherList(Scale scale, QWidget* parent = nullptr);

    void setRows(QList<DormantRow> rows, std::optional<int> highlighted);
    const QList<DormantRow>& rows() const { return m_rows; }
    std::optional<int> highlighted() const { return m_highlighted; }
    Scale scale() const { return m_scale; }
    // Where a row is drawn.
    QRect rowRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

signals:
    void committed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowHeight(const DormantRow& row) const;
    QFont headerFont() const;
    QFont itemFont() const;
    QFont symbolFont() const;

    Scale m_scale;
    QList<DormantRow> m_rows;
    std::optional<int> m_highlighted;
};

} // namespace orlo
