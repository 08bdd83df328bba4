#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace orlo {

// Picks a space's symbol from sixteen, two rows of eight, the chosen one drawn
// in the space's colour. The tiles shrink with a narrow grid (as tall as
// wide), down to 10 px, so all eight columns stay inside it.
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
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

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
