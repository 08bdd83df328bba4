#pragma once

// Debian's pocketsphinx-testdata recordings (human speech, 16 kHz mono 16-bit)
// with their transcriptions, and the word error rate of a recognition.
// Header-only: the dictation tests and the dictation benchmark share it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace orlo::test {

inline const QString speechTestData = QStringLiteral("/usr/share/pocketsphinx/test/data");

struct SpeechRecording {
    QString name;
    QString path;
    QString transcription;
};

// The samples of a recording: a ".raw" file as it is, a ".wav" file without
// its 44-byte header. Empty when it cannot be read.
inline QByteArray speechSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    if (path.endsWith(QLatin1String(".wav")))
        data.remove(0, 44);
    return data;
}

// "go forward ten meters" and the five LibriVox sentences with their
// transcriptions ("<s> words </s> (name)" lines).
inline SpeechRecording goForward()
{
    return {QStringLiteral("goforward"), speechTestData + QStringLiteral("/goforward.raw"),
            QStringLiteral("go forward ten meters")};
}

inline QList<SpeechRecording> librivox()
{
    QList<SpeechRecording> recordings;
    QFile file(speechTestData + QStringLiteral("/librivox/transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return recordings;
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (match.hasMatch())
            recordings.append({match.captured(2), speechTestData + QStringLiteral("/librivox/") + match.captured(2) + QStringLiteral(".wav"),
                               match.captured(1)});
    }
    return recordings;
}

// Word-level edit distance between a reference and a hypothesis.
inline int wordErrors(const QString& reference, const QString& hypothesis)
{
    const QStringList ref = reference.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList hyp = hypothesis.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<int> previous(size_t(hyp.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    return previous[size_t(hyp.size())];
}

inline int wordCount(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

} // namespace orlo::test
