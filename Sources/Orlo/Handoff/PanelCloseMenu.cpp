/*
 * Works out which ways of closing a panel are on offer and shows them in a popup under the header
 * button. The PanelCloseMenu constructor turns two facts about the panel into ordered rows, with
 * shortcut texts from chord(). On a click PanelCloseButton asks its menu function for those rows,
 * builds a button for each and passes the picked row's action to its perform function. The order
 * of the rows matters, since the popup draws its rule where a destructive row follows one that is
 * not.
 */
#include "Orlo/Handoff/PanelCloseMenu.h"

#include "Orlo/UI/Chrome/ChordText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

// A panel without an agent gets a single closing row, which reuses closeWithNote, so whoever
// receives that action must also accept it for a panel that has no agent to ask.
PanelCloseMenu::PanelCloseMenu(bool canRemoveFromView, bool isAgent)
{
    if (canRemoveFromView)
        rows.append({Action::removeFromView, QStringLiteral("Remove from view"),
                     QStringLiteral("Keeps it running in the sidebar"), chord(ShortcutID::removeFromView), false});
    if (isAgent) {
        rows.append({Action::closeWithNote, QStringLiteral("Close with a memory note"),
                     QStringLiteral("The agent writes its handoff, then stops"), chord(ShortcutID::closePanel), true});
        rows.append({Action::closeWithoutNote, QStringLiteral("Close without a note"),
                     QStringLiteral("Stops now \u2014 the agent is not asked"),
                     chord(ShortcutID::closePanelWithoutHandoff), true});
    } else {
        rows.append({Action::closeWithNote, QStringLiteral("Close panel"),
                     QStringLiteral("Stops it and retires its worktree"), chord(ShortcutID::closePanel), true});
    }
}

// An id the inventory does not list gives an empty string too; the popup then shows a blank label.
QString PanelCloseMenu::chord(const ShortcutID& id)
{
    const ShortcutEntry* entry = ShortcutInventory::entry(id);
    if (!entry || entry->binding.kind != ShortcutBinding::Kind::character)
        return {};
    return ChordText::of(id);
}

PanelCloseButton::PanelCloseButton(std::function<PanelCloseMenu()> menu,
                                   std::function<void(PanelCloseMenu::Action)> perform, QWidget* parent)
    : QToolButton(parent), m_menu(std::move(menu)), m_perform(std::move(perform))
{
    setAutoRaise(true);
    setText(QStringLiteral("\u2715"));
    setToolTip(QStringLiteral("Close or hide this panel"));
    connect(this, &QToolButton::clicked, this, &PanelCloseButton::showPopup);
}

void PanelCloseButton::showPopup()
{
    delete m_popup;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    // At least this wide; wider when a title and its chord need it.
    popup->setMinimumWidth(272);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("CLOSE"), popup);
    heading->setContentsMargins(12, 10, 12, 6);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(9.5);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    headingFont.setStyleHint(QFont::Monospace);
    heading->setFont(headingFont);
    heading->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(heading);

    // Starting as true keeps a rule from being drawn above the first row. Rows flagged false,
    // true, true get one rule, before the second; a lone true gets none.
    bool previousDestructive = true;
    const PanelCloseMenu menu = m_menu ? m_menu() : PanelCloseMenu(false, false);
    for (const PanelCloseMenu::Row& row : menu.rows) {
        // A rule between what keeps the panel and what ends it.
        if (row.isDestructive && !previousDestructive) {
            auto* rule = new QFrame(popup);
            rule->setFrameShape(QFrame::HLine);
            rule->setFrameShadow(QFrame::Plain);
            rule->setContentsMargins(0, 4, 0, 4);
            column->addWidget(rule);
        }
        previousDestructive = row.isDestructive;
        auto* button = new QPushButton(popup);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("closeRow"));
        button->setAccessibleName(row.title);
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(row.title, button);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(12.5);
        title->setFont(titleFont);
        if (row.isDestructive)
            title->setStyleSheet(QStringLiteral("color: #d93a32;"));
        auto* detail = new QLabel(row.detail, button);
        QFont detailFont = detail->font();
        detailFont.setPointSizeF(10.5);
        detail->setFont(detailFont);
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(detail);
        line->addLayout(texts);
        line->addStretch();
        auto* chord = new QLabel(row.chord, button);
        chord->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(chord);
        // A push button takes its size hint from its own text, which is empty here, so without
        // this minimum the labels would be squeezed.
        button->setMinimumSize(line->sizeHint());
        for (QLabel* label : {title, detail, chord})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // row refers into the menu local to this function, so the click handler needs its own copy
        // of the action.
        const PanelCloseMenu::Action action = row.action;
        connect(button, &QPushButton::clicked, this, [this, popup, action] {
            popup->close();
            if (m_perform)
                m_perform(action);
        });
        column->addWidget(button);
    }
    m_popup = popup;
    popup->adjustSize();
    // Lines up the right edges, so the popup's width must be settled first: a button 24 wide and a
    // popup 272 wide give an offset of -248.
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height())));
    popup->show();
}

} // namespace orlo
