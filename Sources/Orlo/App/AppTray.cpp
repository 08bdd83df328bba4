/*
 * Keeps a tray icon and its menu in step with the notch's chip and the rows that wait for the
 * user. New state enters through showChip, which redraws the picture and tooltip when the chip
 * differs and then rebuilds the menu. Picture, tooltip and menu are kept even while there is no
 * icon, so show can come before or after showChip and starts from what is current. Clicks leave
 * through the std::function members, which are read at the moment of the click and may be set
 * after the menu is built.
 */
#include "Orlo/App/AppTray.h"

#include "Orlo/Notch/NotchPanelContent.h"
#include "Orlo/Notch/OrloMark.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace orlo {

namespace {

const QColor restingRing(0x3d, 0x7e, 0xd8);

// What the count on the icon means, for its tooltip.
QString chipWords(const NotchChipState& chip)
{
    const int n = chip.count;
    switch (chip.which) {
    case NotchChipState::Case::hidden:
        return {};
    case NotchChipState::Case::idle:
        return n == 1 ? QStringLiteral("1 agent idle") : QStringLiteral("%1 agents idle").arg(n);
    case NotchChipState::Case::working:
        return n == 1 ? QStringLiteral("1 agent working") : QStringLiteral("%1 agents working").arg(n);
    case NotchChipState::Case::pending:
    case NotchChipState::Case::rows:
        return n == 1 ? QStringLiteral("1 needs you") : QStringLiteral("%1 need you").arg(n);
    case NotchChipState::Case::done:
        return n == 1 ? QStringLiteral("1 agent done") : QStringLiteral("%1 agents done").arg(n);
    }
    return {};
}

} // namespace

// The menu has no parent, as a QMenu can be owned only by a widget and this object is none; the
// destructor deletes it.
AppTray::AppTray(QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_picture(pictureOf(NotchChipState::hidden()))
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    rebuildMenu();
}

AppTray::~AppTray()
{
    // The icon goes first, since it was given the menu by setContextMenu without owning it.
    // Without a call to show that made one, it is null and the delete does nothing.
    delete m_icon;
    delete m_menu;
}

QIcon AppTray::pictureOf(const NotchChipState& chip)
{
    const bool hidden = chip.which == NotchChipState::Case::hidden;
    const QColor ring = hidden ? restingRing : StateDot::colour(chip.tint());
    const bool counted = !hidden && chip.which != NotchChipState::Case::idle && chip.count > 0;
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // At size 64 the pen is 9.14 wide and the rectangle starts at 5.57, so the stroke's outer
        // edge runs from 1 to 63 and is not cut off.
        const qreal pen = std::max(2.0, size / 7.0);
        painter.setPen(QPen(ring, pen));
        painter.drawEllipse(QRectF(pen / 2 + 1, pen / 2 + 1, size - pen - 2, size - pen - 2));
        if (counted) {
            const QString text = chip.count > 9 ? QStringLiteral("9+") : QString::number(chip.count);
            const qreal badge = size * 0.62;
            const QRectF box(size - badge, size - badge, badge, badge);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ring);
            painter.drawEllipse(box);
            QFont font = painter.font();
            // At size 16 the badge is 9.92 wide: one digit gets 7 pixels, while "9+" would get 5
            // and is raised to 7.
            font.setPixelSize(std::max(7, int(badge * (text.size() > 1 ? 0.55 : 0.72))));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, text);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

void AppTray::show()
{
    // Without a tray no icon is made, so a later call can try again.
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(m_picture);
    m_icon->setToolTip(m_toolTip);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && onShowWindow)
            onShowWindow();
    });
    m_icon->show();
}

void AppTray::showChip(const NotchChipState& chip, const QList<InboxRow>& liveRows)
{
    if (chip == m_chip && liveRows == m_rows)
        return;
    // A change of the rows alone leaves the icon as it is and only rebuilds the menu.
    if (chip != m_chip) {
        m_chip = chip;
        m_picture = pictureOf(chip);
        const QString words = chipWords(chip);
        m_toolTip = words.isEmpty() ? QStringLiteral("Orlo") : QStringLiteral("Orlo \u2014 ") + words;
        if (m_icon) {
            m_icon->setIcon(m_picture);
            m_icon->setToolTip(m_toolTip);
        }
    }
    m_rows = liveRows;
    rebuildMenu();
}

void AppTray::rebuildMenu()
{
    m_menu->clear();
    m_menu->addAction(QStringLiteral("Show Orlo"), this, [this] {
        if (onShowWindow)
            onShowWindow();
    });
    if (!m_rows.isEmpty()) {
        m_menu->addSection(QStringLiteral("Needs you"));
        // Read once, so that the waits of all rows are counted to the same moment.
        const QDateTime at = now ? now() : QDateTime::currentDateTimeUtc();
        for (const InboxRow& row : std::as_const(m_rows)) {
            // Project and branch names are text, never mnemonics.
            QString text = NotchPanelContent::title(row) + QStringLiteral(" \u2014 ") + NotchPanelContent::reason(row, at);
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* action = m_menu->addAction(text);
            action->setObjectName(QStringLiteral("trayRow"));
            action->setIcon(pictureOf(row.kind == InboxRow::Kind::errored
                                          ? NotchChipState::pending(0, NotchChipState::Tint::broken)
                                          : NotchChipState::pending(0, row.isQuestion ? NotchChipState::Tint::askingQuestion
                                                                                      : NotchChipState::Tint::needsYou)));
            // The row is captured by value: the next showChip replaces m_rows, and a reference
            // into it would dangle.
            connect(action, &QAction::triggered, this, [this, row] {
                if (onSelectRow)
                    onSelectRow(row);
            });
        }
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Orlo"), this, [this] {
        if (onQuit)
            onQuit();
    });
}

} // namespace orlo
