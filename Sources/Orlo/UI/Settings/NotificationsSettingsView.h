#pragma once

#include "OrloCore/Attention/InboxRow.h"

#include <QCheckBox>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace orlo {

class NotificationPrefsStore;
class SaveFailureNotice;
struct NotificationPrefs;

// The Notifications pane: whether attention surfaces at all, which kinds
// notify and which sound, the other sounds, muting, and the notch's detail,
// display and size. Every control writes the preferences at once; a write the
// settings file refuses is told at the pane's foot.
class NotificationsSettingsView : public QScrollArea {
    Q_OBJECT

public:
    struct KindRow {
        InboxRow::Kind kind;
        QString label;
        QString help;
    };
    static const QList<KindRow>& kindRows();
    // "0 pt", else "+80.0 pt" / "-8.0 pt".
    static QString nudgeReadout(double points);

    // screens: the connected displays' names; default: the screens' names, followed as they come and go.
    explicit NotificationsSettingsView(NotificationPrefsStore* store, std::function<QStringList()> screens = {},
                                       QWidget* parent = nullptr);

    QCheckBox* attentionToggle() const { return m_attention; }
    QCheckBox* notifyBox(InboxRow::Kind kind) const { return m_notify.value(int(kind)); }
    QCheckBox* soundBox(InboxRow::Kind kind) const { return m_sound.value(int(kind)); }
    QCheckBox* muteToggle() const { return m_mute; }
    QList<QCheckBox*> otherSoundToggles() const { return m_otherSounds; }
    QComboBox* displayPicker() const { return m_display; }
    QSlider* widthSlider() const { return m_width; }
    QSlider* heightSlider() const { return m_height; }
    QLabel* widthReadout() const { return m_widthReadout; }
    QLabel* heightReadout() const { return m_heightReadout; }
    QPushButton* resetSizeButton() const { return m_reset; }
    QList<QToolButton*> detailButtons() const { return m_detail; }
    QLabel* detailDescription() const { return m_detailText; }
    QWidget* kindSection() const { return m_kindSection; }
    QWidget* otherSoundsSection() const { return m_otherSection; }
    QWidget* muteSection() const { return m_muteSection; }
    QWidget* notchSection() const { return m_notchSection; }
    SaveFailureNotice* saveFailureNotice() const { return m_saveFailure; }
    // Reads the displays again (screens plugged in or out).
    void refreshScreens();

private:
    void refresh();
    void write(const std::function<void(NotificationPrefs&)>& change);

    QPointer<NotificationPrefsStore> m_store;
    std::function<QStringList()> m_screens;
    QStringList m_screenNames;
    SaveFailureNotice* m_saveFailure = nullptr;
    QCheckBox* m_attention = nullptr;
    QHash<int, QCheckBox*> m_notify;
    QHash<int, QCheckBox*> m_sound;
    QList<QCheckBox*> m_otherSounds;
    QCheckBox* m_mute = nullptr;
    QList<QToolButton*> m_detail;
    QLabel* m_detailText = nullptr;
    QComboBox* m_display = nullptr;
    QSlider* m_width = nullptr;
    QSlider* m_height = nullptr;
    QLabel* m_widthReadout = nullptr;
    QLabel* m_heightReadout = nullptr;
    QPushButton* m_reset = nullptr;
    QWidget* m_kindSection = nullptr;
    QWidget* m_otherSection = nullptr;
    QWidget* m_muteSection = nullptr;
    QWidget* m_notchSection = nullptr;
    bool m_refreshing = false;
};

} // namespace orlo
