#pragma once

#include <QString>

// Text from pages and agents shown where Qt would read markup: a tooltip or
// label takes text that looks like HTML as rich text (and loads its images),
// a menu item takes "&" as a shortcut mark.
namespace orlo::PlainText {

// A tooltip that shows the text as it is.
inline QString tooltip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<span>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}
// A menu item's title that shows the text as it is.
inline QString menu(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace orlo::PlainText
