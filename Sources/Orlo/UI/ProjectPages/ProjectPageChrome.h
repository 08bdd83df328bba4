#pragma once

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
// A one-line plain-text label at a size and colour.
QLabel* label(const QString& text, qreal points, const QColor& colour, QWidget* parent,
              QFont::Weight weight = QFont::Normal);
// A 1-point line across a page.
QFrame* divider(const QPalette& look, QWidget* parent);
// A title above a detail, centred in all the space given.
QWidget* placeholder(const QString& title, const QString& detail, const QPalette& look, QWidget* parent);
// The link-styled "Reveal in File Manager" of a bar.
QPushButton* revealButton(QWidget* parent);
// A borderless "Open" whose menu is filled afresh each time it opens.
QToolButton* openButton(std::function<void(QMenu*)> fill, QWidget* parent);

} // namespace orlo::ProjectPageChrome
