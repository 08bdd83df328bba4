#pragma once

#include <QObject>

class QUrl;

namespace orlo {

// One cue sound through the desktop's audio, made by the media library
// (MediaModule). Main thread.
class CueSound : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts playing the WAV file at source.
    virtual void play(const QUrl& source) = 0;
    virtual void stop() = 0;

signals:
    // It played to its end, or it could not be played.
    void ended();
};

} // namespace orlo
