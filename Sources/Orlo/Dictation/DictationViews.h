#pragma once

#include "Orlo/Dictation/DictationCoordinator.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QAction;
class QToolBar;

namespace orlo {

class DictationSoundWave;

// The microphone beside a dictatable field: a click starts dictation into the
// field, or stops whatever recording runs. Red and pulsing while its field
// records; not shown at all once dictation is refused or unsupported.
class MicButton : public QAbstractButton {
    Q_OBJECT

public:
    // chordText: the dictation chord on the user's layout ("Ctrl+Shift+D").
    MicButton(QString id, QWidget* field, DictationCoordinator& coordinator, QString chordText,
              QWidget* parent = nullptr);

    bool isRecording() const;
    QString tooltipText() const;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString m_id;
    QPointer<QWidget> m_field;
    QPointer<DictationCoordinator> m_coordinator;
    QString m_chordText;
    QVariantAnimation m_pulse;
};

// The ten most recent microphone levels as bars, oldest on the left: 2 points
// wide, 2 apart, 4 points high for silence up to 16 at full scale. Starts at
// ten zeros each time it is shown.
class DictationSoundWave : public QWidget {
    Q_OBJECT

public:
    static constexpr int bars = 10;

    explicit DictationSoundWave(DictationCoordinator& coordinator, QWidget* parent = nullptr);
    const QList<double>& history() const { return m_history; }
    QSize sizeHint() const override { return {bars * 2 + (bars - 1) * 2, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<double> m_history;
    QList<double> m_shown; // the drawn heights, easing towards m_history
    QVariantAnimation m_ease;
};

// The dictation chip of the window's toolbar: shown while a dictatable field
// or panel has the focus (and dictation is not refused or unsupported). It
// names the chord beside a microphone, shows the sound wave while recording,
// or an orange notice when the desktop's speech service is off.
class DictationIndicator : public QWidget {
    Q_OBJECT

public:
    DictationIndicator(DictationCoordinator& coordinator, QString chordText, QWidget* parent = nullptr);

    DictationSoundWave* soundWave() const { return m_wave; }
    // Puts the chip on a toolbar. A toolbar shows its widgets by their
    // actions' visibility, so the chip shows and hides through its action.
    void placeOn(QToolBar* toolbar);
    QString chordLabelText() const;
    QString noticeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<DictationCoordinator> m_coordinator;
    QString m_chordText;
    DictationSoundWave* m_wave = nullptr;
    QPointer<QAction> m_action;
};

} // namespace orlo
