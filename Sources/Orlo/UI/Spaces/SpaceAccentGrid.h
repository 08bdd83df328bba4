#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace orlo {

// Picks a space's colour: the default swatch (no accent, drawn dashed) and
// one swatch per accent tone, in the tone table's order, nine in a row. The
// selection is a tone's id, or empty for the default. The swatches shrink with
// a narrow grid, down to 10 px, so the whole row stays inside it.
class SpaceAccentGrid : public QWidget {
    Q_OBJECT

public:
    explicit SpaceAccentGrid(QWidget* parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString& id);
    // The swatch ids in order: "" first, then the tones'.
    QStringList swatchIds() const;
    QRect swatchRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void selectionPicked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_selection;
};

} // namespace orlo
