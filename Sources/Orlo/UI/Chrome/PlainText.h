#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// Text from agents, pages, repositories and the user, shown where Qt would
// read markup: a label, tooltip or message box takes text that looks like
// HTML as rich text (its layout can cost without bound, its images load from
// disk), a menu item takes "&" as a shortcut mark. These forms show the text
// as it stands; views show outside text through them only. Each lays out the
// bounded form of the text (OutsideText): a block, or one line where named.
namespace orlo::PlainText {

// A tooltip that shows the text as it is.
QString tooltip(const QString& text);
// A menu item's title that shows the text as it is.
QString menu(QString text);
// The text escaped for a place inside rich text of our own.
QString inRichText(const QString& text);

// Sets the label to show the text as it is (the format is set each time, so a
// label made elsewhere is safe too).
void setText(QLabel* label, const QString& text);
// Sets the label to show one line of outside text (a title, a name): its
// direction controls do nothing and it stands isolated.
void setLine(QLabel* label, const QString& text);
// A new label showing the text as it is.
QLabel* label(const QString& text, QWidget* parent = nullptr);
// Sets the widget's tooltip to show the text as it is.
void setToolTip(QWidget* widget, const QString& text);

// Sets a message box's text and informative text, both shown as they are:
// QMessageBox::setTextFormat reaches the informative text only from Qt 6.5.
void setMessage(QMessageBox* box, const QString& text, const QString& informative);

} // namespace orlo::PlainText
