#pragma once

#include "Orlo/UI/Chrome/GlassGraduation.h"

#include <QWidget>

#include <QPointer>

class QLabel;
class QSlider;

namespace orlo {

// The four-step slider of the glass level, its labels (the current one in
// the primary colour) and the current level's caption.
class GlassLadder : public QWidget {
    Q_OBJECT

public:
    explicit GlassLadder(GlassGraduationStore& store, QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }
    QList<QLabel*> labels() const { return m_labels; }
    QLabel* caption() const { return m_caption; }
    // Snaps a slider position to a level: rounded, clamped to the four.
    static GlassGraduation levelAt(double position);

signals:
    // A level chosen on the slider was written: whether the settings file took it.
    void written(const orlo::Status& saved);

private:
    void refresh();

    QPointer<GlassGraduationStore> m_store;
    QSlider* m_slider = nullptr;
    QList<QLabel*> m_labels;
    QLabel* m_caption = nullptr;
};

} // namespace orlo
