#pragma once

#include "Orlo/UI/Skills/SkillGraphView.h"

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPixmap>

namespace orlo {

// How the graph draws its curves and texts, shared by its canvas and legend.
namespace SkillGraphLook {
QColor edgeColour(SkillGraphEdge::Kind kind, const QPalette& palette);
QList<qreal> edgeDash(SkillGraphEdge::Kind kind);
QPen dashed(const QColor& colour, qreal width, const QList<qreal>& dash);
QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal);
QFont mono(qreal points);
} // namespace SkillGraphLook

// The graph's canvas: three columns of boxes with the curves painted behind
// them from the boxes' rectangles.
class SkillGraphCanvas : public QWidget {
    Q_OBJECT

public:
    explicit SkillGraphCanvas(SkillGraphView* view);

    // Lays the boxes out for the view's current values.
    void relayout();
    // Each box's rectangle (the indentation included), by node id.
    const QHash<QString, QRectF>& bounds() const { return m_bounds; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void nodeClicked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A box as it is drawn, worked out when the graph is laid out.
    struct Box {
        SkillGraphNode node;
        QRectF visible; // the bounds without the indentation
        std::optional<QString> second;
        QString count;
        bool selected = false;
    };

    // The picture is put together from parts that are drawn again only when
    // what they show changes: the curves of one colour at a time (those at
    // rest, then those of the selected box over them) and each box on its
    // own. A click redraws the highlighted curves and two boxes; the rest is
    // kept.
    void compose(QPainter& painter, qreal ratio);
    QPixmap boxPicture(const Box& box, qreal ratio);
    void drawCurves(QPainter& painter, bool highlighted);
    void drawBox(QPainter& painter, const Box& box);
    // A symbol at 10 points, drawn once per name, colour and pixel ratio.
    QPixmap symbol(const QString& name, const QColor& colour, qreal ratio);
    // Forgets every layer (the palette or the font changed).
    void dropLayers();

    SkillGraphView* m_view;
    QList<Box> m_boxes;
    QList<SkillGraphEdge> m_edges;
    std::optional<QString> m_highlighted;
    QHash<QString, QRectF> m_bounds;
    int m_contentHeight = 0;
    QPixmap m_picture;
    QHash<QString, QPixmap> m_symbols;
    bool m_pictureStale = true;
    // Each box's picture by what it shows.
    QHash<QByteArray, QPixmap> m_boxPictures;
    // Each group of curves of one colour, drawn opaque, by what it shows.
    QHash<QByteArray, QImage> m_curvePictures, m_restingPictures, m_litPictures;
};

} // namespace orlo
