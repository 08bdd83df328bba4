/*
 * Decides where a clicked link leads, without opening anything. resolve() looks for a scheme
 * first: a file link is reduced to its path, other schemes are classified by NavigatorRoute, and
 * the remaining text is treated as a possible path. Paths go through resolveGuesses(), which takes
 * ever shorter prefixes from candidates() and tries each as it stands and then after clean(). The
 * first one for which resolvePath() gets a file kind from the lookup wins; if none does, the link
 * is ignored.
 */
#include "OrloShell/Terminal/TerminalLinkRoute.h"

#include "OrloCore/Browser/NavigatorRoute.h"

#include "OrloCore/Foundation/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <sys/stat.h>

namespace orlo::TerminalLinkRoute {

namespace {

const QString leadingCharacters = QStringLiteral("([<'\"`");
const QString trailingCharacters = QStringLiteral(".,;:)]>'\"`");

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Percent-decodes, or gives the text unchanged when it is not valid percent
// encoding of UTF-8.
QString percentDecoded(const QString& text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.append(raw[i]);
            continue;
        }
        // One bad escape returns the whole input untouched, so a name such as "100%" survives. The
        // casts matter because isxdigit() must not be given a negative value.
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
            return text;
        out.append(char(QByteArray(raw.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error, so a lone %C3 also gives back the
    // original text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(out);
    if (decoder.hasError())
        return text;
    return decoded;
}

// A relative path needs a working directory; without one there is no target. No value also means
// that the lookup does not know the path, which lets the caller go on to its next guess.
std::optional<TerminalLinkTarget> resolvePath(const QString& variant, const std::optional<QString>& cwd, const QString& home,
                                              const FileKindLookup& fileKind)
{
    if (variant.isEmpty())
        return std::nullopt;
    QString path;
    if (variant.startsWith(u'/'))
        path = variant;
    else if (variant == u"~")
        path = home;
    else if (variant.startsWith(QStringLiteral("~/")))
        path = home + u'/' + variant.mid(2);
    else if (cwd && !cwd->isEmpty())
        path = *cwd + u'/' + variant;
    else
        return std::nullopt;

    path = QDir::cleanPath(path); // also drops a trailing slash
    // Symbolic links are resolved before the lookup, since diskFileKind() does not follow them and
    // would report nothing for one. The result is empty for a path that does not exist, and then
    // the cleaned path is kept.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty())
        path = resolved;

    const auto kind = fileKind ? fileKind(path) : std::nullopt;
    if (!kind)
        return std::nullopt;
    const QUrl url = QUrl::fromLocalFile(path);
    if (kind->kind == FileKind::Kind::directory)
        return TerminalLinkTarget::reveal(url);
    const QString extension = QFileInfo(path).suffix().toLower();
    // A Markdown file above the size limit is revealed like any other file.
    if ((extension == u"md" || extension == u"markdown") && kind->bytes <= maxDocumentBytes)
        return TerminalLinkTarget::document(url);
    return TerminalLinkTarget::reveal(url);
}

TerminalLinkTarget resolveGuesses(const QString& text, const std::optional<QString>& cwd, const QString& home,
                                  const FileKindLookup& fileKind)
{
    // Longest guess first, so names with spaces are found: "my notes.md is" is tried whole, then
    // as "my notes.md".
    for (const QString& guess : candidates(text)) {
        const QString first = text::trimmedWhitespace(guess);
        if (auto target = resolvePath(first, cwd, home, fileKind))
            return *target;
        // The uncleaned form has already been tried, so a file whose real name ends in punctuation
        // or a number suffix is preferred.
        const QString cleaned = clean(guess);
        if (cleaned != first) {
            if (auto target = resolvePath(cleaned, cwd, home, fileKind))
                return *target;
        }
    }
    return TerminalLinkTarget::ignore();
}

} // namespace

const QSet<QString>& knownSchemes()
{
    static const QSet<QString> schemes{
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("data"), QStringLiteral("about"),
        QStringLiteral("blob"), QStringLiteral("ssh"),   QStringLiteral("tel"),    QStringLiteral("ftp"),  QStringLiteral("file"),
    };
    return schemes;
}

std::optional<QString> scheme(const QString& text)
{
    if (text.isEmpty() || !text.at(0).isLetter())
        return std::nullopt;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString candidate = text.left(colon);
    for (QChar c : candidate) {
        if (!isAsciiLetterOrDigit(c) && c != u'+' && c != u'-')
            return std::nullopt;
    }
    const QString lowered = candidate.toLower();
    // An unknown scheme counts only when "//" follows. This keeps "Makefile:12" a path with a line
    // number and not an address.
    if (knownSchemes().contains(lowered) || QStringView(text).mid(colon + 1).startsWith(u"//"))
        return lowered;
    return std::nullopt;
}

QString filePath(const QString& fileLink)
{
    const QUrl url(fileLink, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile())
        return url.toLocalFile();
    // Reached when strict parsing fails, for example on a stray percent sign. The five characters
    // dropped are "file:", so the caller must pass text that starts with that scheme.
    QString rest = fileLink.mid(5);
    if (rest.startsWith(QStringLiteral("//")))
        rest = rest.mid(2);
    return percentDecoded(rest);
}

QStringList candidates(const QString& text)
{
    QStringList guesses{text};
    // Cuts at each space from the right. The limit includes the full text and bounds the number of
    // file lookups a long line can cause.
    for (qsizetype i = text.size() - 1; i >= 0 && guesses.size() < maxGuesses; --i) {
        if (text.at(i) != u' ')
            continue;
        const QString prefix = text.left(i);
        if (!prefix.isEmpty())
            guesses.append(prefix);
    }
    return guesses;
}

QString clean(const QString& guess)
{
    QString text = text::trimmedWhitespace(guess);
    // Each round takes at most one character from either end and the loop stops when neither end
    // changes. "(src/a.cpp:12:5)," loses the comma and the opening bracket, then the closing
    // bracket, and the suffix step leaves "src/a.cpp".
    while (!text.isEmpty()) {
        bool removedAtEnd = false;
        if (trailingCharacters.contains(text.back())) {
            text.chop(1);
            removedAtEnd = true;
        }
        if (!text.isEmpty() && leadingCharacters.contains(text.front())) {
            text.remove(0, 1);
            continue;
        }
        if (!removedAtEnd)
            break;
    }
    // Has to run after the loop, because the pattern is tied to the end of the text and
    // punctuation there would hide the numbers.
    static const QRegularExpression positionSuffix(QStringLiteral(":\\d+(:\\d+)?$"));
    text.remove(positionSuffix);
    return text;
}

std::optional<FileKind> diskFileKind(const QString& path)
{
    struct stat info {};
    // lstat() describes a symbolic link itself, so links get no kind here, like sockets and
    // devices.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return FileKind::directory();
    if (S_ISREG(info.st_mode))
        return FileKind::regular(qint64(info.st_size));
    return std::nullopt;
}

TerminalLinkTarget resolve(const QString& link, const std::optional<QString>& cwd, const QString& homeDirectory,
                           const FileKindLookup& fileKind)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(link);
    if (trimmed.isEmpty())
        return TerminalLinkTarget::ignore();
    if (const auto found = scheme(trimmed)) {
        // File links branch off before the strict parse below, which would turn malformed ones
        // into ignored links; filePath() copes with them.
        if (*found == u"file")
            return resolveGuesses(filePath(trimmed), cwd, homeDirectory, fileKind);
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid())
            return TerminalLinkTarget::ignore();
        const NavigatorDestination destination = NavigatorRoute::destination(url);
        switch (destination.kind) {
        case NavigatorDestination::Kind::navigator:
            return TerminalLinkTarget::navigator(url);
        case NavigatorDestination::Kind::system:
            return TerminalLinkTarget::system(url);
        case NavigatorDestination::Kind::ignore:
            // Leaves only the switch, so text with a scheme the route ignores is still tried as a
            // path.
            break;
        }
    }
    return resolveGuesses(trimmed, cwd, homeDirectory, fileKind);
}

} // namespace orlo::TerminalLinkRoute
