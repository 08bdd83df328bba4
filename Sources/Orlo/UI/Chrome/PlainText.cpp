/*
 * Prepares text so that Qt shows its characters: labels and message boxes are set to plain text,
 * tooltips become escaped rich text, and menu titles get doubled ampersands. The text passes
 * through OutsideText first, except in the bare escape for rich text.
 */
#include "Orlo/UI/Chrome/PlainText.h"

#include "OrloCore/Foundation/OutsideText.h"

#include <QLabel>
#include <QMessageBox>

namespace orlo::PlainText {

QString tooltip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A tooltip is read as rich text when it looks like it; an escaped text
    // inside a span always is, and shows its characters. Line breaks stay.
    QString escaped = OutsideText::block(text).toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the break tags into visible characters.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<span>") + escaped + QStringLiteral("</span>");
}

// "Save & quit" becomes "Save && quit", which a menu draws with one ampersand.
QString menu(QString text) { return OutsideText::line(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

QString inRichText(const QString& text) { return text.toHtmlEscaped(); }

void setText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(OutsideText::block(text));
}

void setLine(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(OutsideText::line(text));
}

QLabel* label(const QString& text, QWidget* parent)
{
    auto* made = new QLabel(parent);
    setText(made, text);
    return made;
}

void setToolTip(QWidget* widget, const QString& text) { widget->setToolTip(tooltip(text)); }

void setMessage(QMessageBox* box, const QString& text, const QString& informative)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(OutsideText::block(text));
    box->setInformativeText(OutsideText::block(informative));
    // Looked up last, because setInformativeText() creates this label; with no informative text
    // there may be none.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

} // namespace orlo::PlainText
