/*
 * Lays the skill graph out as three columns of boxes and paints it through layers of cached
 * pictures. relayout() reads nodes and selection from the view, asks SkillGraphModel for the
 * edges, and turns them into boxes and rectangles; it then marks the composed picture stale. The
 * next paintEvent() rebuilds that picture through compose(), which takes curves and boxes from
 * hashes keyed by what they show, and otherwise only copies it to the screen. The hashes have to
 * be emptied when the palette or font changes, since their keys do not cover either in full. A
 * press is matched against the rectangles of the last layout and reported by node id.
 */
#include "Orlo/UI/Skills/SkillGraphCanvas.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orlo {

namespace SkillGraphLook {

QColor edgeColour(SkillGraphEdge::Kind kind, const QPalette& palette)
{
    // Routed and committed edges share one colour, so drawCurves puts them in the same group and
    // the same picture.
    switch (kind) {
    case SkillGraphEdge::Kind::routed:
    case SkillGraphEdge::Kind::committed: return ChromeColours::withAlpha(SkillColours::teal(palette), 0.55);
    case SkillGraphEdge::Kind::pluginLoaded: return ChromeColours::withAlpha(SkillColours::blue(palette), 0.45);
    case SkillGraphEdge::Kind::inherited: return ChromeColours::withAlpha(SkillColours::purple(palette), 0.5);
    }
    return {};
}

// Lengths in points, on and off in turn. An empty list means a solid line, which both dashed() and
// curvePieces() test for.
QList<qreal> edgeDash(SkillGraphEdge::Kind kind)
{
    switch (kind) {
    case SkillGraphEdge::Kind::pluginLoaded: return {4, 4};
    case SkillGraphEdge::Kind::inherited: return {2, 3};
    default: return {};
    }
}

QPen dashed(const QColor& colour, qreal width, const QList<qreal>& dash)
{
    // The flat cap keeps each dash to its given length; a square or round cap would lengthen it by
    // the pen's width and eat into the gaps.
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!dash.isEmpty()) {
        // Qt's dash lengths are in units of the pen's width.
        QList<qreal> units;
        // A dash of 4 points with a pen 2 wide becomes 2 units, so the width must not be zero when
        // there is a dash.
        for (const qreal length : dash)
            units << length / width;
        pen.setDashPattern(units);
    }
    return pen;
}

QFont sized(const QFont& base, qreal points, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Starts from the system's fixed-width font, so a font set on the widget has no effect on these
// texts.
QFont mono(qreal points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

} // namespace SkillGraphLook

namespace {

using namespace SkillGraphLook;
using Column = SkillGraphNode::Column;

// All in points. The gap between columns is where the curves run, and the indent narrows a box
// from its left side only.
constexpr qreal inset = 18, columnGap = 44, headerGap = 14, boxGap = 10, indent = 14;


// The curve from a to b with control points c1 and c2 as 24 straight
// pieces: enough for these gentle bends.
QPolygonF flattened(QPointF a, QPointF c1, QPointF c2, QPointF b)
{
    // 24 pieces need 25 points. At i = 0 and i = 24 the weights are exactly 1 for a and for b, so
    // the curve meets its boxes without a rounding gap.
    QPolygonF points;
    points.reserve(25);
    for (int i = 0; i <= 24; ++i) {
        const qreal t = i / 24.0, u = 1 - t;
        points << a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
    }
    return points;
}

// The straight pieces that draw a curve, cut into its dashes (lengths in
// points, on and off in turn) when it has some. Drawn as separate lines they
// cost the painter a fraction of a stroked path, dashed or not.
QList<QLineF> curvePieces(const QPolygonF& curve, const QList<qreal>& dash)
{
    QList<QLineF> result;
    if (dash.isEmpty()) {
        for (qsizetype i = 1; i < curve.size(); ++i)
            result.append(QLineF(curve.at(i - 1), curve.at(i)));
        return result;
    }
    // Place in the pattern and length left of the current dash outlive each straight piece, so the
    // dashes run on through the bends. With {4, 4} and pieces 6 long, the first piece gives 4
    // drawn and 2 of gap; the second finishes the gap with 2 more, then draws 4.
    qsizetype index = 0;
    qreal left = dash.first();
    for (qsizetype i = 1; i < curve.size(); ++i) {
        QPointF from = curve.at(i - 1);
        const QPointF to = curve.at(i);
        qreal length = QLineF(from, to).length();
        // A piece of no length never enters the loop, which also keeps the division by length
        // below from dividing by zero.
        while (length > 0) {
            const qreal step = std::min(left, length);
            // Both from and length have moved on since the last step, so the fraction is of what
            // remains of the piece, not of the whole.
            const QPointF next = from + (to - from) * (step / length);
            // Even entries are drawn and odd ones are gaps. This needs a pattern with an even
            // number of entries, as wrapping round an odd one would swap the two.
            if (index % 2 == 0)
                result.append(QLineF(from, next));
            from = next;
            length -= step;
            left -= step;
            if (left <= 0) {
                index = (index + 1) % dash.size();
                left = dash.at(index);
            }
        }
    }
    return result;
}

} // namespace

// The view is both the parent, which deletes this widget, and the source of its data. It is used
// without a null check.
SkillGraphCanvas::SkillGraphCanvas(SkillGraphView* view)
    : QWidget(view)
    , m_view(view)
{
}

QSize SkillGraphCanvas::sizeHint() const
{
    // Three columns of 120 with gaps and insets: 360 + 88 + 36 = 484 wide. The height is that of
    // the last relayout, so it is 0 before the first one.
    return {3 * 120 + int(2 * columnGap + 2 * inset), m_contentHeight};
}

void SkillGraphCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Column widths follow from the widget's width, so a new size moves the boxes and the ends of
    // the curves.
    relayout();
}

// Rebuilds boxes, rectangles and edges from the view's current values. It paints nothing itself,
// and has to be called again whenever the view's nodes, counts, notes or selection change.
void SkillGraphCanvas::relayout()
{
    const QList<SkillGraphNode> sources = m_view->sources();
    const QList<SkillGraphNode> nodes = m_view->nodes();
    m_edges = SkillGraphModel::edges(sources, nodes);
    const std::optional<SkillGraphNode> selected = m_view->selectedNode();
    m_highlighted = selected ? std::optional<QString>(selected->id) : std::nullopt;
    m_bounds.clear();
    m_boxes.clear();
    // At 484 wide this gives (484 - 36 - 88) / 3 = 120. Below 100 the columns stop shrinking.
    // compose() repeats the formula for the headings, so the two must change together.
    const qreal columnWidth = std::max<qreal>(100, (width() - 2 * inset - 2 * columnGap) / 3);
    const QFontMetricsF header(sized(font(), 9, QFont::Medium));
    qreal bottom = 0;
    const QList<SkillGraphNode> all = sources + nodes;
    for (int c = 0; c < 3; ++c) {
        const qreal left = inset + c * (columnWidth + columnGap);
        // Each column starts again under the heading. Within a column the boxes keep the order of
        // the list, sources before the other nodes.
        qreal y = inset + header.height() + headerGap;
        for (const SkillGraphNode& node : all) {
            if (int(node.column) != c)
                continue;
            Box box{node, {}, node.column == Column::sources ? node.subtitle : m_view->sharedNote(node), {},
                    m_view->selectedNodeId() == node.id};
            if (const std::optional<int> count = m_view->countShown(node))
                box.count = QString::number(*count);
            // A box is taller when it has a second line of text.
            const qreal height = box.second ? 44 : 32;
            const QRectF bounds(left, y, columnWidth, height);
            // The full rectangle goes by id to the curves and the press test, while the drawn box
            // may be narrower. A press on the indentation therefore still counts as one on its
            // box.
            m_bounds.insert(node.id, bounds);
            box.visible = node.indented ? bounds.adjusted(indent, 0, 0, 0) : bounds;
            m_boxes.append(box);
            y += height + boxGap;
        }
        bottom = std::max(bottom, y);
    }
    const int contentHeight = int(bottom + inset);
    // A new height tells the surrounding layout, which may resize this widget and so bring control
    // back here. The height does not depend on the width, so that second pass finds it unchanged
    // and the exchange ends.
    if (contentHeight != m_contentHeight) {
        m_contentHeight = contentHeight;
        updateGeometry();
    }
    m_pictureStale = true;
    update();
}

void SkillGraphCanvas::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // Box keys hold the agent's tint but neither the font nor the other palette colours, so
        // without this the old pictures would be found again and reused.
        dropLayers();
        update();
    }
    QWidget::changeEvent(event);
}

// The composed picture itself is kept and only marked stale. The caller still has to ask for a
// repaint.
void SkillGraphCanvas::dropLayers()
{
    m_curvePictures.clear();
    m_restingPictures.clear();
    m_litPictures.clear();
    m_boxPictures.clear();
    m_symbols.clear();
    m_pictureStale = true;
}

void SkillGraphCanvas::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The picture is measured in device pixels: 484 by 300 at a ratio of 2 is 968 by 600.
    // Comparing sizes this way also notices a move to a screen with another ratio.
    if (m_pictureStale || m_picture.size() != size() * ratio) {
        if (m_picture.size() != size() * ratio) {
            m_picture = QPixmap(size() * ratio);
            m_picture.setDevicePixelRatio(ratio);
        }
        // A new pixmap has undefined contents, and a reused one still holds the last picture,
        // under which translucent fills would build up.
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        compose(painter, ratio);
        m_pictureStale = false;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

namespace {

void appendRect(QByteArray& key, const QRectF& rect)
{
    // The separators keep neighbouring numbers apart, so that 1 and 23 do not read the same as 12
    // and 3.
    key += QByteArray::number(rect.x()) + ',' + QByteArray::number(rect.y()) + ',' + QByteArray::number(rect.width()) + ','
        + QByteArray::number(rect.height()) + ';';
}

// A box's picture covers whole pixels: it starts at the pixel that holds the
// box's corner, so that the box is drawn into it exactly as onto the canvas.
QPointF pixelOrigin(const QRectF& area)
{
    return {std::floor(area.left()), std::floor(area.top())};
}

} // namespace

// Paints from back to front: headings, curves at rest, highlighted curves, boxes. The painter
// works in the widget's coordinates, as the pixmap carries the pixel ratio.
void SkillGraphCanvas::compose(QPainter& painter, qreal ratio)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal columnWidth = std::max<qreal>(100, (width() - 2 * inset - 2 * columnGap) / 3);
    QFont headerFont = sized(font(), 9, QFont::Medium);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(headerFont);
    painter.setPen(ChromeColours::secondary(palette()));
    const QString headers[] = {QStringLiteral("Sources"), QStringLiteral("Where agents run"), QStringLiteral("Projects")};
    for (int c = 0; c < 3; ++c)
        painter.drawText(QRectF(inset + c * (columnWidth + columnGap), inset, columnWidth, 14), Qt::AlignLeft | Qt::AlignTop, headers[c]);
    drawCurves(painter, false);
    // With nothing selected the second pass does not run and cannot replace its pictures, so they
    // are let go here. They leave the common lookup when drawCurves next rebuilds it.
    if (m_highlighted)
        drawCurves(painter, true);
    else
        m_litPictures.clear();
    // boxPicture draws relative to the same pixelOrigin, so placing the picture there puts the box
    // back at its exact position.
    for (const Box& box : m_boxes)
        painter.drawPixmap(pixelOrigin(box.visible), boxPicture(box, ratio));
}

void SkillGraphCanvas::drawCurves(QPainter& painter, bool highlighted)
{
    // Every curve at rest, or only those of the selected box in the
    // agent's colour, drawn over their resting selves.
    const QPalette& pal = palette();
    const QColor tint = SkillColours::agent(m_view->agent(), pal);
    const qreal width = highlighted ? 2.0 : 1.2;
    // Curves of one colour go together: each group is stroked opaque into a
    // picture of its own, which is then laid on with the colour's opacity.
    // That looks the same and spares the painter its slow way with
    // translucent pens (stroking each curve into an outline to fill). A
    // group's picture is kept while its curves stay where they are: a click
    // that changes the sources leaves the long dashed curves to the projects
    // as they were.
    struct Curve {
        QPointF start, end;
        QList<qreal> dash;
    };
    struct Group {
        QRgb colour;
        QList<Curve> curves;
        QRectF bounds;
        QByteArray key;
    };
    QList<Group> groups;
    for (const SkillGraphEdge& edge : m_edges) {
        // Either end counts, so a selected toolbox lights the curves that come in from the sources
        // as well as those that go out to projects.
        const bool lit = m_highlighted && (*m_highlighted == edge.from || *m_highlighted == edge.to);
        if (highlighted && !lit)
            continue;
        // An edge is drawn only when both of its ends were laid out; the iterators are
        // dereferenced just below.
        const auto from = m_bounds.constFind(edge.from), to = m_bounds.constFind(edge.to);
        if (from == m_bounds.cend() || to == m_bounds.cend())
            continue;
        const Curve curve{QPointF(from->right(), from->center().y()), QPointF(to->left(), to->center().y()), edgeDash(edge.kind)};
        // The highlighted pass uses one tint for every kind, so its curves fall into a single
        // group, solid and dashed together. That is why the dash is stored with each curve and not
        // with the group.
        const QRgb colour = (highlighted ? tint : edgeColour(edge.kind, pal)).rgba();
        auto group = std::find_if(groups.begin(), groups.end(), [colour](const Group& g) { return g.colour == colour; });
        if (group == groups.end()) {
            // Colour, pen width and pixel ratio open the key, since each changes the pixels even
            // when the curves stay put.
            groups.append({colour, {}, {}, QByteArray::number(colour) + '/' + QByteArray::number(width) + '@'
                                                + QByteArray::number(painter.device()->devicePixelRatioF()) + '|'});
            group = groups.end() - 1;
        }
        // The count is 0 for a solid curve and 2 for a dashed one.
        group->key += QByteArray::number(curve.dash.size()) + ':';
        // The rectangle only serves as text for the key; its height is negative for a curve that
        // rises.
        appendRect(group->key, QRectF(curve.start, curve.end));
        group->curves.append(curve);
        // The curve keeps within the hull of its ends and control points.
        const qreal bend = std::max((curve.end.x() - curve.start.x()) * 0.5, 24.0);
        // The bounds start as a null rectangle, which a union ignores, so the first curve sets
        // them.
        group->bounds |= QPolygonF({curve.start, QPointF(curve.start.x() + bend, curve.start.y()), QPointF(curve.end.x() - bend, curve.end.y()),
                                    curve.end})
                             .boundingRect();
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    QHash<QByteArray, QImage> kept;
    for (const Group& group : groups) {
        // The margin leaves room for half the pen and its soft edge. Rounding out to whole
        // coordinates lets the picture be laid on without resampling at whole ratios, and the cut
        // to the canvas keeps the image from outgrowing it.
        const QRect area = group.bounds.adjusted(-width - 1, -width - 1, width + 1, width + 1).toAlignedRect().intersected(rect());
        if (area.isEmpty())
            continue;
        const QByteArray key = group.key + QByteArray::number(area.x()) + ',' + QByteArray::number(area.y());
        // Gives a null image when the key is unknown, which is the sign to draw it.
        QImage layer = m_curvePictures.value(key);
        if (layer.isNull()) {
            layer = QImage(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            QColor opaque = QColor::fromRgba(group.colour);
            opaque.setAlphaF(1);
            QPainter picture(&layer);
            picture.setRenderHint(QPainter::Antialiasing);
            // Curves are held in canvas coordinates; this moves the area's corner to the image's
            // origin.
            picture.translate(-area.topLeft());
            // A solid pen even for dashed curves, because curvePieces has already cut the gaps
            // out.
            picture.setPen(dashed(opaque, width, {}));
            for (const Curve& curve : group.curves) {
                // Has to match the bend used for the group's bounds, or the curve could run out of
                // its picture. Between neighbouring columns the ends are 44 apart, so half is 22
                // and the minimum of 24 applies. From the first column to the third, with columns
                // of 120, they are 208 apart and the bend is 104.
                const qreal bend = std::max((curve.end.x() - curve.start.x()) * 0.5, 24.0);
                picture.drawLines(curvePieces(flattened(curve.start, QPointF(curve.start.x() + bend, curve.start.y()),
                                                        QPointF(curve.end.x() - bend, curve.end.y()), curve.end),
                                              curve.dash));
            }
        }
        // Pictures found and pictures newly drawn are both noted, so what this pass did not use
        // drops out below.
        kept.insert(key, layer);
        // The opacity would otherwise carry over to the next groups and to the boxes drawn later
        // with the same painter.
        painter.save();
        painter.setOpacity(qAlpha(group.colour) / 255.0);
        painter.drawImage(area.topLeft(), layer);
        painter.restore();
    }
    // The pictures of the other layer stay; those of curves no longer drawn go.
    if (highlighted) {
        m_litPictures = kept;
    } else {
        m_restingPictures = kept;
    }
    // The lookup is always the union of both layers. The resting pass, which runs first, thus
    // leaves the last highlighted pictures in place for the highlighted pass to find.
    m_curvePictures = m_restingPictures;
    m_curvePictures.insert(m_litPictures);
}

QPixmap SkillGraphCanvas::boxPicture(const Box& box, qreal ratio)
{
    const SkillGraphNode& node = box.node;
    const QColor tint = SkillColours::agent(m_view->agent(), palette());
    // A value that drawBox comes to depend on has to join this key, or an outdated picture is
    // shown. The zero bytes keep title, second line and count from running into each other.
    QByteArray key = node.title.toUtf8() + '\0' + box.second.value_or(QString()).toUtf8() + '\0' + box.count.toUtf8() + '\0'
        + char('0' + box.selected) + char('0' + int(node.column))
        + char('0' + bool(node.badge && node.badge->kind == SkillGraphNode::Badge::Kind::readOnly)) + '\0'
        + tint.name(QColor::HexArgb).toLatin1() + '@' + QByteArray::number(ratio) + '|';
    // Only the offset within the pixel and the size enter the key. A box moved from y = 60.5 to y
    // = 102.5 has the offset 0.5 both times and keeps its picture.
    appendRect(key, box.visible.translated(-pixelOrigin(box.visible)));
    auto found = m_boxPictures.constFind(key);
    if (found == m_boxPictures.cend()) {
        const QPointF origin = pixelOrigin(box.visible);
        // Reaches from the origin to the far edge, rounded up, with one to spare. A box from 182.5
        // to 302.5 has its origin at 182, so the width is 121 + 1 = 122.
        const QSize pixels(int(std::ceil(box.visible.right() - origin.x())) + 1, int(std::ceil(box.visible.bottom() - origin.y())) + 1);
        QPixmap picture(pixels * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin);
        drawBox(painter, box);
        // Painting has to end before the pixmap is copied into the hash.
        painter.end();
        // Pictures of boxes no longer drawn go after a while.
        if (m_boxPictures.size() > 4 * std::max<qsizetype>(16, m_boxes.size()))
            m_boxPictures.clear();
        // Inserted after the clearing, so the iterator stays valid. With up to 16 boxes the hash
        // is emptied once it holds more than 64 pictures, with 20 boxes once it holds more than
        // 80.
        found = m_boxPictures.insert(key, picture);
    }
    return *found;
}

// Draws in canvas coordinates; boxPicture has already shifted the painter.
void SkillGraphCanvas::drawBox(QPainter& painter, const Box& box)
{
    const QPalette& pal = palette();
    const AgentDescriptor agent = m_view->agent();
    const QColor tint = SkillColours::agent(agent, pal);
    const QColor primary = ChromeColours::primary(pal), secondary = ChromeColours::secondary(pal), purple = SkillColours::purple(pal);
    const QFont titleFont = sized(font(), 12.5), secondFont = mono(9), countFont = mono(10.5);
    const QFontMetricsF titleMetrics(titleFont), secondMetrics(secondFont), countMetrics(countFont);
    const SkillGraphNode& node = box.node;
    const QRectF& area = box.visible;
    const bool readOnly = node.badge && node.badge->kind == SkillGraphNode::Badge::Kind::readOnly;
    QPainterPath shape;
    // Half a point in from the edge, an outline 1 wide lies wholly inside the box and, on whole
    // coordinates, fills whole pixels.
    shape.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(shape, box.selected ? ChromeColours::withAlpha(tint, 0.16) : ChromeColours::withAlpha(secondary, 0.08));
    painter.setPen(dashed(box.selected ? tint : ChromeColours::withAlpha(secondary, 0.3), 1, readOnly ? QList<qreal>{3, 3} : QList<qreal>{}));
    painter.drawPath(shape);

    QString icon;
    QColor iconColour = tint;
    switch (node.column) {
    case Column::sources:
        icon = readOnly ? QStringLiteral("puzzlepiece.extension") : QStringLiteral("square.stack.3d.up");
        iconColour = readOnly ? SkillColours::blue(pal) : SkillColours::teal(pal);
        break;
    case Column::toolboxes: icon = agent.symbolName; break;
    case Column::projects: icon = QStringLiteral("folder"); break;
    }
    // The symbol is 10 points square, hence the 5 above the centre. It sits in a slot of 12
    // followed by a gap of 8, so the text starts 30 from the box's left edge.
    qreal x = area.left() + 10;
    painter.drawPixmap(QPointF(x, area.center().y() - 5), symbol(icon, iconColour, painter.device()->devicePixelRatioF()));
    x += 12 + 8;

    const qreal countWidth = box.count.isEmpty() ? 0 : countMetrics.horizontalAdvance(box.count);
    // Title and second line stop short of the count. A count 14 wide ends the text 10 + 14 + 6 =
    // 30 before the right edge; without a count it is 10.
    const qreal textRight = area.right() - 10 - (box.count.isEmpty() ? 0 : countWidth + 6);
    const qreal titleHeight = titleMetrics.height();
    const qreal secondHeight = box.second ? secondMetrics.height() + 1 : 0;
    // One or two lines are centred as a block, the second height including the 1 point between
    // them.
    qreal y = area.center().y() - (titleHeight + secondHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(primary);
    painter.drawText(QRectF(x, y, textRight - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(node.title, Qt::ElideRight, textRight - x));
    // The second line loses its start when it is too long, so the end of a path stays readable,
    // while the title loses its end.
    if (box.second) {
        y += titleHeight + 1;
        painter.setFont(secondFont);
        painter.setPen(node.column == Column::sources ? secondary : purple);
        painter.drawText(QRectF(x, y, textRight - x, secondHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         secondMetrics.elidedText(*box.second, Qt::ElideLeft, textRight - x));
    }
    if (!box.count.isEmpty()) {
        painter.setFont(countFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(area.right() - 10 - countWidth, area.top(), countWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         box.count);
    }
}

QPixmap SkillGraphCanvas::symbol(const QString& name, const QColor& colour, qreal ratio)
{
    // The ratio is part of the key because the pixmap's pixel size depends on it.
    const QString key = name + QLatin1Char('|') + colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    auto found = m_symbols.constFind(key);
    if (found == m_symbols.cend()) {
        QPixmap picture(QSize(10, 10) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        SymbolImage::paint(painter, name, QRectF(0, 0, 10, 10), colour);
        painter.end();
        found = m_symbols.insert(key, picture);
    }
    return *found;
}

void SkillGraphCanvas::mousePressEvent(QMouseEvent* event)
{
    // Sources cannot be pressed; a press on one, or between boxes, goes on to the base class.
    for (const Box& box : m_boxes) {
        if (box.node.column == Column::sources)
            continue;
        if (m_bounds.value(box.node.id).contains(event->position())) {
            emit nodeClicked(box.node.id);
            // Leaves the loop at once, as a slot may lead to relayout(), which rebuilds the list
            // being walked.
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace orlo
