#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Models/ListeningPort.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace orlo {

// The listening TCP ports per project path, split into those whose process
// works inside the project and the others. Scanned only when a view asks, at
// most once per project every five seconds and never twice at once; the scan
// (lsof) runs off the main thread. Entries are kept for good. `changed` fires
// whenever a scan is recorded.
class ListeningPortsCache : public QObject {
    Q_OBJECT

public:
    static constexpr double timeToLive = 5;
    // Scans one project; called off the main thread.
    using Detect = std::function<PortGroups(const QString& projectPath)>;

    explicit ListeningPortsCache(Detect detect = defaultDetect(), Clock clock = Clock::system(),
                                 QObject* parent = nullptr);
    static Detect defaultDetect();

    // Starts a scan unless one runs for the path or the last is younger than
    // five seconds.
    void refresh(const QString& projectPath);
    // The last scan's groups; none when the path (compared exactly) was never scanned.
    std::optional<PortGroups> groups(const QString& projectPath) const;

    bool isInFlight(const QString& projectPath) const { return m_inFlight.contains(projectPath); }

signals:
    void changed();

private:
    struct Entry {
        PortGroups groups;
        QDateTime fetchedAt;
    };

    QHash<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    Detect m_detect;
    Clock m_clock;
};

} // namespace orlo
