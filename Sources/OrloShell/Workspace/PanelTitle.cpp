/*
 * Turns what a panel reports into the short text shown for it. derive picks one path by panel
 * kind: an agent panel takes a name from the registry, while browser and shell panels clean the
 * reported title and fall back step by step to the address or the working folder. Both of those
 * paths cut their text with shortened, apart from a host name and the fixed "New Tab".
 */
#include "PanelTitle.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Foundation/PathComponents.h"

#include <QStringList>
#include <QUrl>

namespace orlo::PanelTitle {

namespace {

QString folderName(const QString& path)
{
    const QString last = PathComponents::last(path);
    // An empty result or the root gives no usable name, so the path is returned as it came.
    if (last.isEmpty() || last == QLatin1String("/"))
        return path;
    return last;
}

// A user name, "@" and a machine name, without spaces.
bool isIdentityShaped(const QString& text)
{
    if (!text.contains(QLatin1Char('@')) || text.contains(QLatin1Char(' ')))
        return false;
    const QStringList pieces = text.split(QLatin1Char('@'));
    return pieces.size() == 2 && !pieces.at(0).isEmpty() && !pieces.at(1).isEmpty();
}

// Without control (Cc) and format (Cf) characters.
QString sanitized(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        // A surrogate pair is classified as one code point, since some format characters lie above
        // U+FFFF. A lone surrogate is neither Cc nor Cf and is kept.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            result.append(QStringView(text).mid(i, length));
        i += length;
    }
    return result;
}

QString browserTitle(const std::optional<QString>& pageTitle, const std::optional<QString>& url)
{
    const QString title = text::trimmedWhitespaceAndNewlines(sanitized(pageTitle.value_or(QString())));
    if (!title.isEmpty())
        return shortened(title);
    if (url) {
        const QUrl address(*url);
        if (address.isValid() && !address.host().isEmpty())
            return address.host();
    }
    return QStringLiteral("New Tab");
}

QString shellTitle(const std::optional<QString>& terminalTitle, const QString& cwd)
{
    QString title = text::trimmedWhitespaceAndNewlines(terminalTitle.value_or(QString()));
    if (title.isEmpty())
        return shortened(folderName(cwd));
    // Only the first ": " splits: "me@box: ~/src/app" becomes "~/src/app" here and "app" below.
    const qsizetype separator = title.indexOf(QStringLiteral(": "));
    if (separator >= 0)
        title = title.mid(separator + 2);
    title = text::trimmedWhitespace(title);
    if (title.startsWith(QLatin1Char('/')) || title.startsWith(QLatin1Char('~')))
        title = folderName(title);
    // With nothing after the prefix, "me@box: " was trimmed to "me@box:", has no separator left
    // and is caught here as an identity.
    if (isIdentityShaped(title) || title.isEmpty())
        title = folderName(cwd);
    return shortened(title);
}

} // namespace

QString shortened(const QString& text)
{
    if (text::graphemeCount(text) <= maxLength)
        return text;
    // The ellipsis takes one place: 30 graphemes become 27 and "…", 28 in all.
    return text::graphemePrefix(text, maxLength - 1) + QStringLiteral("…");
}

QString derive(const std::optional<QString>& terminalTitle, PanelKind kind, const QString& cwd,
               const std::optional<QString>& url, AgentID agent)
{
    switch (kind) {
    case PanelKind::agent:
        return AgentRegistry::descriptor(agent).binaryName;
    case PanelKind::browser:
        return browserTitle(terminalTitle, url);
    case PanelKind::shell:
        return shellTitle(terminalTitle, cwd);
    }
    // Reached only by a kind that none of the cases names; it is treated as a shell.
    return shellTitle(terminalTitle, cwd);
}

} // namespace orlo::PanelTitle
