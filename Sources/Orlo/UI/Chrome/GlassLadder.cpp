/*
 * Shows the glass level as a slider with labels and a caption, kept in step with the store in both
 * directions. Moving the slider writes the level to the store; the store's signal then brings
 * control back to refresh, which redraws the labels and caption. A change made elsewhere arrives
 * by the same signal, so refresh is the one place that updates the display.
 */
#include "Orlo/UI/Chrome/GlassLadder.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

QFont captionFont(qreal pixels)
{
    QFont font;
    font.setPixelSize(int(pixels));
    return font;
}

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

GlassGraduation GlassLadder::levelAt(double position)
{
    const int last = int(GlassLevels::all().size()) - 1;
    // Halves round away from zero: 1.4 gives 1, 2.5 gives 3, and 7 is clamped to 3.
    const int index = std::clamp(int(std::lround(position)), 0, last);
    return GlassLevels::all()[index].graduation;
}

GlassLadder::GlassLadder(GlassGraduationStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(&store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_slider = new QSlider(Qt::Horizontal, this);
    // Slider positions are indexes into the level list.
    m_slider->setRange(0, int(GlassLevels::all().size()) - 1);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    m_slider->setAttribute(Qt::WA_MacSmallSize);
    column->addWidget(m_slider);

    auto* names = new QHBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    for (const GlassLevels::Level& level : GlassLevels::all()) {
        // Stretches go only between labels, so the first sits at the left edge and the last at the
        // right.
        if (!m_labels.isEmpty())
            names->addStretch(1);
        auto* label = new QLabel(level.label, this);
        label->setFont(captionFont(10));
        m_labels.append(label);
        names->addWidget(label);
    }
    column->addLayout(names);

    m_caption = new QLabel(this);
    m_caption->setFont(captionFont(11));
    m_caption->setWordWrap(true);
    m_caption->setContentsMargins(0, 2, 0, 0);
    column->addWidget(m_caption);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        // The store's signal runs refresh inside setGraduation, so the display is already current
        // when written is emitted.
        if (m_store)
            emit written(m_store->setGraduation(levelAt(position)));
    });
    connect(&store, &GlassGraduationStore::graduationChanged, this, &GlassLadder::refresh);
    // The signal reports changes only, so the starting level has to be shown by hand.
    refresh();
}

void GlassLadder::refresh()
{
    if (!m_store)
        return;
    const GlassGraduation current = m_store->graduation();
    // Without the block, setValue would emit valueChanged and report a level as written that
    // nobody chose on the slider.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(current));
    for (int i = 0; i < m_labels.size(); ++i) {
        const bool isCurrent = GlassLevels::all()[i].graduation == current;
        setTextColour(m_labels[i], isCurrent ? ChromeColours::primary(palette()) : ChromeColours::secondary(palette()));
    }
    m_caption->setText(GlassLevels::level(current).caption);
    setTextColour(m_caption, ChromeColours::secondary(palette()));
}

} // namespace orlo
