#pragma once

#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Attention/NotchScreenGeometry.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace orlo {

class InboxModel;
class NotchHostingView;
class NotificationPrefsStore;

// The small always-on-top overlay at the top centre of one screen, over the
// top panel: collapsed, a band with the chip (state dot, subject, count);
// open, the inbox's live rows and every running agent with its quick
// answers. It opens while hovered or briefly when an alert pops it, and
// closes on a click elsewhere in Orlo. On X11 it is a frameless
// override-redirect window that takes no focus; where there is no X11 (a
// Wayland session) no overlay is shown and chipChanged() feeds the tray
// icon instead. Main thread.
class NotchHostWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int popMilliseconds = 4000;
    static constexpr int doneFlashMilliseconds = 1100;
    static constexpr int doneStateMilliseconds = 120000;

    struct Callbacks {
        std::function<void(const InboxRow&)> onSelect;
        std::function<void(const NotchActivityItem&)> onSelectActivity;
        std::function<void()> onOpenSettings;
    };

    NotchHostWindow(InboxModel* model, NotificationPrefsStore* prefs, Callbacks callbacks, Clock clock = Clock(),
                    QWidget* parent = nullptr);
    ~NotchHostWindow() override;

    // An answer was chosen: the panel, the key, and the prompt the row showed
    // (type the key only while the panel's screen shows that prompt).
    std::function<void(const QString& panelId, const QString& key, const std::optional<NotchActivityItem::Prompt>&)>
        onAnswer;

    // Live data: agents working, agent panels running, the sorted items.
    void update(int working, int hosted, const QList<NotchActivityItem>& activity);
    // Opens for four seconds unless already open.
    void popBriefly();
    void showPreview(int working, int hosted, const QList<NotchActivityItem>& activity);
    void clearPreview();
    void setHeldOpen(bool open, bool showingAttentionSetup);
    void setUpdateAvailable(bool available);

    // Whether this session can show the overlay (an X11 or offscreen display).
    bool overlayAvailable() const { return m_overlayAvailable; }
    const NotchChipState& chipState() const { return m_chip; }
    QList<InboxRow> liveRows() const;
    bool isExpanded() const { return m_expanded; }
    bool isWindowOpen() const { return m_windowOpen; }
    // Renders so far (an unchanged update renders nothing).
    int renderCount() const { return m_renders; }
    NotchHostingView* hostingView() const { return m_host; }

    // The facts of a screen as the overlay reads them.
    static NotchScreen screenFacts(const QScreen* screen);

public slots:
    void render();

signals:
    // The chip or the live rows changed (the tray icon shows them).
    void chipChanged(const orlo::NotchChipState& chip, const QList<orlo::InboxRow>& liveRows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setExpanded(bool expand);
    // Collapses the overlay, then acts on a click (a row's jump, Settings).
    // Collapsing draws the overlay afresh, which replaces the surface whose
    // click runs, with the function called and what it was handed: `act`
    // holds copies of what it needs, and nothing of the caller is used after.
    static void collapseThen(QPointer<NotchHostWindow> window, const std::function<void(NotchHostWindow&)>& act);
    QScreen* targetScreen() const;
    void scheduleDoneCheck(int milliseconds);
    void watchClicks(bool on);
    // Clicked, the overlay takes the keyboard (Escape closes it, no key
    // reaches a panel under it); closed, it gives the keyboard back to the
    // window that had it. Shown by itself it never takes it.
    void takeKeyboard();
    void giveKeyboardBack();

    QPointer<InboxModel> m_model;
    QPointer<NotificationPrefsStore> m_prefs;
    Callbacks m_callbacks;
    Clock m_clock;
    bool m_overlayAvailable = true;
    bool m_updateAvailable = false;
    int m_working = 0;
    int m_hosted = 0;
    QList<NotchActivityItem> m_activity;
    std::optional<QDateTime> m_doneFlashUntil;
    std::optional<QDateTime> m_doneStateUntil;
    bool m_expanded = false;
    bool m_heldOpen = false;
    bool m_preview = false;
    bool m_showingAttentionSetup = false;
    bool m_watchingClicks = false;
    bool m_hasKeyboard = false;
    QPointer<QWidget> m_keyboardFrom;
    QMetaObject::Connection m_focusScreenWatch;
    QPointer<QScreen> m_placedScreen;
    bool m_placed = false;
    bool m_windowOpen = false;
    int m_transition = 0;
    NotchHostingView* m_host = nullptr;
    NotchChipState m_chip;
    std::optional<NotchChipState> m_tracedState;
    int m_rendersSinceChange = 0;
    int m_renders = 0;
    // What chipChanged() last said.
    QList<InboxRow> m_announcedLive;
    NotchChipState m_lastAnnouncedChip;
    bool m_announced = false;
};

} // namespace orlo
