#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace orlo {

// Picks a space's symbol from sixteen, two rows of eight, the chosen one drawn
// in the space's colour.
class SpaceIconGrid : public QWidget {
    Q_OBJECT

public:
    static const QStringList& icons();

    explicit SpaceIconGrid(QWidget* parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString& icon);
    void setTint(const QColor& tint);
    QRect iconRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionPicked(const QString& icon);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_selection;
    QColor m_tint;
};

} // namespace orlo
