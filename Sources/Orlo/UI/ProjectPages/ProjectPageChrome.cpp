/*
 * Builds the small widgets and the palette that project pages share. Colours reach a widget mostly
 * as tones handed to PaletteTone::follow, functions that work a colour out of the inherited
 * palette, so they can be asked again when the theme changes. The factories return widgets
 * parented to the caller's; behaviour beyond the look, such as what a click or a menu entry does,
 * comes from the caller.
 */
#include "Orlo/UI/ProjectPages/ProjectPageChrome.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo::ProjectPageChrome {

QPalette palette(QPalette base)
{
    // The appearance is read at each call, so the result holds for that moment; roles not set
    // below keep the colours of base.
    const TerminalTheme::Palette& theme = TerminalTheme::palette(DesktopAppearance::effective());
    base.setColor(QPalette::Window, theme.background);
    base.setColor(QPalette::Base, theme.background);
    base.setColor(QPalette::WindowText, theme.foreground);
    base.setColor(QPalette::Text, theme.foreground);
    base.setColor(QPalette::ButtonText, theme.foreground);
    base.setColor(QPalette::Button, ChromeColours::mix(theme.background, theme.foreground, 0.12));
    return base;
}

void followLook(QWidget* page)
{
    // One tone for each role that palette() sets: a role added there must be added here too, or a
    // page would not follow it. The role is captured by value because the tone outlives the loop.
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::WindowText, QPalette::Text,
                                           QPalette::ButtonText, QPalette::Button})
        PaletteTone::follow(page, role, [role](const QPalette& inherited) { return palette(inherited).color(role); });
}

QLabel* label(const QString& text, qreal points, PaletteTone::Tone colour, QWidget* parent, QFont::Weight weight)
{
    QLabel* l = PlainText::label(text, parent);
    l->setFont(ReviewChrome::font(l->font(), points, weight));
    PaletteTone::follow(l, QPalette::WindowText, std::move(colour));
    return l;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // With no frame drawn, the filled background is the line itself, so its colour goes to the
    // Window role.
    line->setAutoFillBackground(true);
    PaletteTone::follow(line, QPalette::Window, [](const QPalette& inherited) {
        return ChromeColours::withAlpha(ChromeColours::primary(inherited), 0.12);
    });
    return line;
}

QWidget* placeholder(const QString& title, const QString& detail, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    // This stretch and the equal one at the end keep the text in the middle of the height.
    column->addStretch(1);
    QLabel* titleLabel = label(title, 13, ChromeColours::secondary, holder, QFont::DemiBold);
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    column->addSpacing(6);
    QLabel* detailLabel = label(detail, 11, ChromeColours::tertiary, holder);
    detailLabel->setAlignment(Qt::AlignCenter);
    detailLabel->setWordWrap(true);
    column->addWidget(detailLabel);
    column->addStretch(1);
    return holder;
}

QPushButton* revealButton(QWidget* parent)
{
    auto* reveal = new QPushButton(QStringLiteral("Reveal in File Manager"), parent);
    reveal->setFlat(true);
    reveal->setCursor(Qt::PointingHandCursor);
    reveal->setFont(ReviewChrome::font(reveal->font(), 11));
    QPalette link = reveal->palette();
    link.setColor(QPalette::ButtonText, ChromeColours::systemAccent());
    reveal->setPalette(link);
    return reveal;
}

QToolButton* openButton(std::function<void(QMenu*)> fill, QWidget* parent)
{
    auto* open = new QToolButton(parent);
    open->setText(QStringLiteral("Open"));
    open->setAutoRaise(true);
    open->setPopupMode(QToolButton::InstantPopup);
    open->setFont(ReviewChrome::font(open->font(), 11));
    auto* menu = new QMenu(open);
    // The menu is emptied before each filling, or entries would pile up with every opening. The
    // function is moved into the connection and lives as long as the button.
    QObject::connect(menu, &QMenu::aboutToShow, open, [menu, fill = std::move(fill)] {
        menu->clear();
        fill(menu);
    });
    open->setMenu(menu);
    return open;
}

} // namespace orlo::ProjectPageChrome
