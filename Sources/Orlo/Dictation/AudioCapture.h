#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace orlo {

// Where the speech engine's audio comes from: 16 kHz mono signed 16-bit
// samples in native byte order, delivered on the main thread.
class AudioCapture : public QObject {
    Q_OBJECT

public:
    static constexpr int sampleRate = 16000;

    using QObject::QObject;
    // Starts delivering; false with the reason when it cannot.
    virtual bool start(QString* error) = 0;
    // Delivers what was captured up to now, then stops.
    virtual void stop() = 0;

signals:
    void samples(const QByteArray& pcm);
    // Delivery stopped on its own (the device went away).
    void failed(const QString& reason);
};

} // namespace orlo
