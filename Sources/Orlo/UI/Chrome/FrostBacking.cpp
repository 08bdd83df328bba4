#include "Orlo/UI/Chrome/FrostBacking.h"

#include "Orlo/UI/Chrome/CompositorBlur.h"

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
    QImage picture(host->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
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
    QImage small = picture.scaled(std::max(1, picture.width() / reduction), std::max(1, picture.height() / reduction),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int pass = 0; pass < blurPasses; ++pass)
        small = boxBlurred(small);
    return small;
}

void FrostBacking::setShape(std::function<QPainterPath(const QRectF&)> shape)
{
    m_shape = std::move(shape);
    update();
}

void FrostBacking::setOverlay(const QColor& colour)
{
    m_overlay = colour;
    update();
}

void FrostBacking::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_shape)
        painter.setClipPath(m_shape(QRectF(rect())));
    if (!m_compositorBlurs) {
        if (m_blurred.isNull()) {
            painter.fillRect(rect(), window()->palette().color(QPalette::Window));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(rect()), m_blurred);
        }
    }
    painter.fillRect(rect(), veil(this, m_compositorBlurs));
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
    m_blurred = m_compositorBlurs || !isVisible() ? QImage() : blurBehind(this);
    update();
}

void FrostBacking::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void FrostBacking::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_blurWindow)
        CompositorBlur::setArea(m_blurWindow, this, {});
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
