#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Foundation/Result.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

namespace orlo {

// How much the collapsed overlay shows.
enum class NotchDetail {
    clean, // the state dot and a bare count
    detailed, // also the project concerned and a worded count
};

// The user's choice of how Orlo gets their attention. Stored as compact JSON
// under "notifications.v1" in the application settings.
struct NotificationPrefs {
    static constexpr const char* settingsKey = "notifications.v1";

    // Master switch: off, no overlay, notification or sound (the inbox still fills).
    bool attentionEnabled = true;
    // No notification or sound; the overlay stays.
    bool muted = false;
    // Per inbox kind; a missing kind counts as on.
    QHash<InboxRow::Kind, bool> notify = allOn();
    QHash<InboxRow::Kind, bool> sound = allOn();
    bool turnFinishedSound = false;
    bool agentReadySound = false;
    bool agentExitedSound = true;
    NotchDetail notchDetail = NotchDetail::detailed;
    std::optional<QString> storedScreenName;
    double storedWidthNudge = 0;
    double storedHeightNudge = 0;

    static QHash<InboxRow::Kind, bool> allOn();

    bool notifies(InboxRow::Kind kind) const { return notify.value(kind, true); }
    bool sounds(InboxRow::Kind kind) const { return sound.value(kind, true); }

    const std::optional<QString>& notchScreenName() const { return storedScreenName; }
    // Trimmed; empty or none stores none.
    void setNotchScreenName(const std::optional<QString>& name);
    double notchWidthNudge() const { return storedWidthNudge; }
    void setNotchWidthNudge(double points); // clamped to -40 ... 80
    double notchHeightNudge() const { return storedHeightNudge; }
    void setNotchHeightNudge(double points); // clamped to -8 ... 12

    // The stored form; none when the data does not decode (then no field of it
    // counts).
    static std::optional<NotificationPrefs> decode(const QByteArray& json);
    QByteArray encode() const;

    // The stored value, or the defaults when there is none or it does not decode.
    static NotificationPrefs load(const QSettings& settings);
    Status save(QSettings& settings) const;

    bool operator==(const NotificationPrefs&) const = default;
};

QString notchDetailName(NotchDetail detail);

// The application's current preferences; saves every change. Main thread.
class NotificationPrefsStore : public QObject {
    Q_OBJECT

public:
    // Starts from the settings' stored value; settings must outlive the store.
    explicit NotificationPrefsStore(QSettings* settings, QObject* parent = nullptr);

    const NotificationPrefs& prefs() const { return m_prefs; }
    // Announces and saves the value when it differs from the current one;
    // the outcome says whether the settings file took it.
    Status setPrefs(const NotificationPrefs& prefs);

signals:
    void prefsChanged();

private:
    QSettings* m_settings;
    NotificationPrefs m_prefs;
};

} // namespace orlo
