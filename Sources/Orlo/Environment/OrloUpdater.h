#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace orlo {

// The application's contact with a software-update service. Orlo's builds
// name no update feed, so there is no controller: nothing checks, nothing is
// found, and the settings say updates are unavailable in this build.
class OrloUpdater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An update service is configured (never, in these builds).
    bool hasController() const { return false; }
    // The version of an update a check found; none.
    const std::optional<QString>& availableUpdateVersion() const { return m_available; }
    void setAvailableUpdateVersion(const std::optional<QString>& version);

signals:
    void availableUpdateVersionChanged();

private:
    std::optional<QString> m_available;
};

} // namespace orlo
