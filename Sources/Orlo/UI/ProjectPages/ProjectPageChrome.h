#pragma once

#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

// What the changes page and the project page draw alike.
namespace orlo::ProjectPageChrome {

// The base palette with the terminal palette's background and text of the
// current appearance, and buttons that stand out from it a little.
QPalette palette(QPalette base);
// A page's palette as palette() makes it of what the page inherits, now and
// after every theme switch: a page switched live looks as one made afresh.
void followLook(QWidget* page);
// A one-line plain-text label at a size, its colour a tone of the palette it
// inherits (ChromeColours::secondary, say), kept through theme switches.
QLabel* label(const QString& text, qreal points, PaletteTone::Tone colour, QWidget* parent,
              QFont::Weight weight = QFont::Normal);
// A 1-point line across a page.
QFrame* divider(QWidget* parent);
// A title above a detail, centred in all the space given.
QWidget* placeholder(const QString& title, const QString& detail, QWidget* parent);
// The link-styled "Reveal in File Manager" of a bar.
QPushButton* revealButton(QWidget* parent);
// A borderless "Open" whose menu is filled afresh each time it opens.
QToolButton* openButton(std::function<void(QMenu*)> fill, QWidget* parent);

} // namespace orlo::ProjectPageChrome
