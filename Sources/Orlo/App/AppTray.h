#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/NotchChipState.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace orlo {

// Orlo's icon in the desktop's tray: with every window closed the agents keep
// running, and the icon (or its menu) brings a window back. It also carries
// what the notch overlay shows where there is no overlay: the chip's colour
// and count on the icon, and the live inbox rows in its menu; choosing a row
// goes to that session. The icon is shown only where the desktop has a tray;
// its menu and picture are kept either way.
class AppTray : public QObject {
    Q_OBJECT
public:
    explicit AppTray(QObject* parent = nullptr);
    ~AppTray() override;

    std::function<void()> onShowWindow;
    std::function<void()> onQuit;
    std::function<void(const InboxRow&)> onSelectRow;
    // The time the rows' waits are counted to; default: now.
    std::function<QDateTime()> now;

    void show();
    // The notch's chip and live rows changed.
    void showChip(const NotchChipState& chip, const QList<InboxRow>& liveRows);

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    const QIcon& picture() const { return m_picture; }
    const QString& toolTip() const { return m_toolTip; }
    const QList<InboxRow>& rows() const { return m_rows; }

    // The tray's picture of a chip: Orlo's ring in the chip's colour, with the
    // count in a badge while the chip counts something.
    static QIcon pictureOf(const NotchChipState& chip);

private:
    void rebuildMenu();

    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    NotchChipState m_chip;
    QList<InboxRow> m_rows;
    QIcon m_picture;
    QString m_toolTip = QStringLiteral("Orlo");
};

} // namespace orlo
