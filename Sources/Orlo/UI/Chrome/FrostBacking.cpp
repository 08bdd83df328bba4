#include "Orlo/UI/Chrome/FrostBacking.h"

#include "Orlo/UI/Chrome/CompositorBlur.h"

#include <QPaintEvent>
#include <QPainter>

namespace orlo {

namespace {

// The picture below is reduced by this factor and blurred at that size; drawn
// back at full size it is as soft as a wide blur at a fraction of the cost.
constexpr int reduction = 8;
constexpr int blurPasses = 3;

// Box blur of one pass, horizontal then vertical, radius 1, on a small image.
QImage boxBlurred(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    QImage out(image.size(), image.format());
    for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum[4] = {0, 0, 0, 0};
                int count = 0;
                for (int d = -1; d <= 1; ++d) {
                    const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                    const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(sy))[sx];
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                    sum[3] += qAlpha(p);
                    ++count;
                }
                reinterpret_cast<QRgb*>(out.scanLine(y))[x] =
                    qRgba(sum[0] / count, sum[1] / count, sum[2] / count, sum[3] / count);
            }
        }
        std::swap(image, out);
    }
    return image;
}

// The veil of the window colour laid over the blur: heavier over the window's
// own content than over a compositor-blurred desktop.
QColor veil(const QWidget* host, bool overDesktop)
{
    QColor colour = host->palette().color(QPalette::Window);
    colour.setAlphaF(overDesktop ? 0.45 : 0.55);
    return colour;
}

} // namespace

FrostBacking::FrostBacking(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

FrostBacking::~FrostBacking()
{
    if (m_blurWindow)
        CompositorBlur::setArea(m_blurWindow, this, {});
}

QImage FrostBacking::blurBehind(QWidget* host)
{
    if (!host || host->width() <= 0 || host->height() <= 0)
        return {};
    QWidget* window = host->window();
    // Drawn straight at the reduced size: the widgets below paint a
    // sixty-fourth of the pixels, and nothing is scaled down afterwards.
    const QSize reduced(std::max(1, host->width() / reduction), std::max(1, host->height() / reduction));
    QImage picture(reduced, QImage::Format_ARGB32_Premultiplied);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.scale(qreal(reduced.width()) / host->width(), qreal(reduced.height()) / host->height());
    // Everything below the host: at each level up, the siblings stacked under
    // the widget on the way, which never contain the host itself.
    bool drew = false;
    for (QWidget* w = host; w && w != window; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        const QPoint hostInParent = host->mapTo(parent, QPoint(0, 0));
        for (QObject* child : parent->children()) {
            if (child == w)
                break;
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!sibling || !sibling->isVisible() || sibling->isWindow())
                continue;
            const QRect overlap = sibling->geometry().intersected(QRect(hostInParent, host->size()));
            if (overlap.isEmpty())
                continue;
            const QPoint target = sibling->geometry().topLeft() - hostInParent;
            sibling->render(&painter, target, QRegion(overlap.translated(-sibling->geometry().topLeft())),
                            QWidget::DrawWindowBackground | QWidget::DrawChildren);
            drew = true;
        }
    }
    painter.end();
    if (!drew)
        return {};
    QImage small = picture;
    for (int pass = 0; pass < blurPasses; ++pass)
        small = boxBlurred(small);
    return small;
}

void FrostBacking::setShape(std::function<QPainterPath(const QRectF&)> shape)
{
    m_shape = std::move(shape);
    m_composed = QImage();
    update();
}

void FrostBacking::setOverlay(const QColor& colour)
{
    m_overlay = colour;
    m_composed = QImage();
    update();
}

void FrostBacking::paintEvent(QPaintEvent* event)
{
    if (m_composed.isNull() || m_composed.deviceIndependentSize() != QSizeF(size()))
        compose();
    // Only the area asked for: a row's highlight above repaints a few lines.
    QPainter painter(this);
    const QRect area = event->rect();
    const qreal ratio = m_composed.devicePixelRatio();
    painter.drawImage(area, m_composed,
                      QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
}

void FrostBacking::compose()
{
    const qreal ratio = devicePixelRatioF();
    m_composed = QImage((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_composed.setDevicePixelRatio(ratio);
    m_composed.fill(Qt::transparent);
    QPainter painter(&m_composed);
    painter.setRenderHint(QPainter::Antialiasing);
    // A plain rectangle needs no clip.
    if (m_shape) {
        const QPainterPath shape = m_shape(QRectF(rect()));
        QPainterPath whole;
        whole.addRect(QRectF(rect()));
        if (shape != whole)
            painter.setClipPath(shape);
    }
    const QColor veilColour = veil(this, m_compositorBlurs);
    if (!m_compositorBlurs && !m_blurred.isNull()) {
        // The veils laid on the small picture before it is drawn to size:
        // the same colours, on a sixty-fourth of the pixels.
        QImage veiled = m_blurred.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter small(&veiled);
            small.fillRect(veiled.rect(), veilColour);
            small.fillRect(veiled.rect(), m_overlay);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), veiled);
        return;
    }
    if (!m_compositorBlurs)
        painter.fillRect(rect(), window()->palette().color(QPalette::Window));
    painter.fillRect(rect(), veilColour);
    painter.fillRect(rect(), m_overlay);
}

void FrostBacking::refresh()
{
    QWidget* window = this->window();
    m_compositorBlurs = isVisible() && CompositorBlur::available(window);
    if (m_blurWindow && m_blurWindow != window)
        CompositorBlur::setArea(m_blurWindow, this, {});
    m_blurWindow = window;
    QRegion area;
    if (m_compositorBlurs) {
        area = m_shape ? QRegion(m_shape(QRectF(rect())).toFillPolygon().toPolygon()) : QRegion(rect());
        area.translate(mapTo(window, QPoint(0, 0)));
    }
    CompositorBlur::setArea(window, this, area);
    // Once per place in the window while shown: showing sends the pending
    // resize and move too, which would take the same picture again.
    const QRect place(mapTo(window, QPoint(0, 0)), size());
    const bool blurs = !m_compositorBlurs && isVisible();
    if (blurs && place == m_blurredPlace && !m_blurred.isNull())
        return;
    m_blurred = blurs ? blurBehind(this) : QImage();
    m_blurredPlace = blurs ? place : QRect();
    m_composed = QImage();
    // Opaque, the widgets under it need not paint: the frost is all that shows.
    setAttribute(Qt::WA_OpaquePaintEvent, blurs && isOpaque());
    update();
}

bool FrostBacking::isOpaque()
{
    if (m_composed.isNull() || m_composed.deviceIndependentSize() != QSizeF(size()))
        compose();
    const int right = m_composed.width() - 1;
    const int bottom = m_composed.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
        if (qAlpha(m_composed.pixel(corner)) != 255)
            return false;
    }
    return true;
}

void FrostBacking::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void FrostBacking::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_blurredPlace = QRect();
    if (m_blurWindow)
        CompositorBlur::setArea(m_blurWindow, this, {});
}

void FrostBacking::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The veil is the window's colour.
    if (event->type() == QEvent::PaletteChange) {
        m_composed = QImage();
        update();
    }
}

void FrostBacking::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        refresh();
}

void FrostBacking::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        refresh();
}

} // namespace orlo
