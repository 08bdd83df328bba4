/*
 * Finds the desktop's own background picture and returns it scaled and cropped to a requested
 * size. location picks a reader by the desktop's name: KDE and Xfce settings are parsed from their
 * files, others are asked through gsettings. load then decodes the file, and read joins the two
 * steps. whenKnown runs read once per process in the background and shares the answer, including
 * the answer that there is no picture, with each caller. Every failure on the way ends as an empty
 * optional.
 */
#include "DesktopWallpaper.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/ProcessRunner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <chrono>
#include <utility>

namespace orlo {

namespace {

// Larger files are no desktop picture worth reading for a miniature.
constexpr qint64 largestPicture = 96 * 1024 * 1024;
constexpr qint64 largestSettingsFile = 4 * 1024 * 1024;

QString configHome(const QProcessEnvironment& environment)
{
    // The XDG rules have a relative value ignored, and an unset variable reads as empty, which is
    // not absolute either. Both fall back to .config in the home folder.
    const QString set = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (QDir::isAbsolutePath(set))
        return set;
    return environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
}

// A settings value naming a picture: a file address, or an absolute path.
std::optional<QString> pathOf(const QString& value)
{
    const QString text = value.trimmed();
    if (text.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(text);
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
        return QDir::cleanPath(url.toLocalFile());
    return std::nullopt;
}

// A string in GVariant's text form, as gsettings prints it ('text' or
// "text", with backslash escapes).
std::optional<QString> gvariantString(const QString& printed)
{
    const QString text = printed.trimmed();
    if (text.size() < 2 || (text.front() != QLatin1Char('\'') && text.front() != QLatin1Char('"')) || text.back() != text.front())
        return std::nullopt;
    QString value;
    // Walks the characters between the quotes. In 'it\'s' the backslash is dropped and the quote
    // after it kept, giving it's. The bound on the escape keeps a backslash just before the
    // closing quote from taking that quote into the value.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 2 < text.size())
            c = text.at(++i);
        value.append(c);
    }
    return value;
}

std::optional<QString> gsetting(const QProcessEnvironment& environment, const QString& schema, const QString& key)
{
    ProcessRequest request;
    request.program = QStringLiteral("gsettings");
    request.arguments = {QStringLiteral("get"), schema, key};
    request.environment = environment;
    // This call blocks for up to five seconds, and gnomePicture can make three of them in a row,
    // so it belongs off the main thread.
    request.timeout = std::chrono::milliseconds(5000);
    const ProcessResult result = ProcessRunner::runBlocking(request);
    if (!result.succeeded())
        return std::nullopt;
    return gvariantString(result.standardOutputText());
}

std::optional<QString> gnomePicture(const QProcessEnvironment& environment)
{
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    // An optional without a value never equals the string, so a failed lookup counts as not dark.
    const bool dark = gsetting(environment, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"))
        == QStringLiteral("prefer-dark");
    if (dark) {
        // Desktops older than the dark picture have no such key.
        if (const std::optional<QString> uri = gsetting(environment, schema, QStringLiteral("picture-uri-dark")))
            if (const std::optional<QString> path = pathOf(*uri))
                return path;
    }
    // Also reached in dark mode when the dark key is there but does not name a local file.
    if (const std::optional<QString> uri = gsetting(environment, schema, QStringLiteral("picture-uri")))
        return pathOf(*uri);
    return std::nullopt;
}

// A Plasma wallpaper package's largest picture (named by its size, as
// 1920x1080.png).
std::optional<QString> packagePicture(const QString& folder)
{
    const QFileInfoList files = QDir(folder + QStringLiteral("/contents/images")).entryInfoList(QDir::Files, QDir::Name);
    static const QRegularExpression sized(QStringLiteral("^(\\d+)x(\\d+)\\."));
    std::optional<QString> best;
    qint64 bestArea = -1;
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = sized.match(file.fileName());
        // A name without a size counts as area 0, which still beats the starting -1, so such a
        // file is used when no sized one exists. 1920x1080 gives 2073600 and wins over 1024x768
        // with 786432. On a tie the first by name stays.
        const qint64 area = match.hasMatch() ? match.captured(1).toLongLong() * match.captured(2).toLongLong() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = file.filePath();
        }
    }
    return best;
}

// Plasma's desktop containments keep their picture under
// [Containments][n][Wallpaper][org.kde.image][General] Image=; the one on the
// first screen is taken, else the first named.
std::optional<QString> plasmaPicture(const QProcessEnvironment& environment)
{
    const Result<QByteArray> file =
        files::readRegularFile(configHome(environment) + QStringLiteral("/plasma-org.kde.plasma.desktop-appletsrc"), largestSettingsFile);
    if (!file)
        return std::nullopt;
    // Anchored at both ends, so a deeper group such as [Containments][1][General] does not pass
    // for the containment itself.
    static const QRegularExpression containment(QStringLiteral("^\\[Containments\\]\\[(\\d+)\\]$"));
    static const QRegularExpression wallpaper(
        QStringLiteral("^\\[Containments\\]\\[(\\d+)\\]\\[Wallpaper\\]\\[org\\.kde\\.image\\]\\[General\\]$"));
    // The containment of the group being read, and whether the group is
    // its picture's.
    QString inContainment;
    bool inPicture = false;
    QList<QPair<QString, QString>> images; // containment, value
    QString firstScreen;
    for (const QByteArray& raw : file->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const QRegularExpressionMatch plain = containment.match(line);
            const QRegularExpressionMatch picture = wallpaper.match(line);
            // Each header resets both values. A group that matches neither pattern leaves
            // inContainment empty, and its keys are skipped below.
            inPicture = picture.hasMatch();
            inContainment = plain.hasMatch() ? plain.captured(1) : inPicture ? picture.captured(1) : QString();
            continue;
        }
        // Lines without a key before the equals sign, blank ones included, are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inContainment.isEmpty() || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // The screen number stands in the containment's own group and the picture in a nested one,
        // in no order this loop relies on. Both are collected first and matched after the whole
        // file is read.
        if (inPicture && key == QLatin1String("Image"))
            images.append({inContainment, value});
        else if (!inPicture && key == QLatin1String("lastScreen") && value == QLatin1String("0") && firstScreen.isEmpty())
            firstScreen = inContainment;
    }
    std::optional<QString> chosen;
    // With pictures for containments 1 and 5 and the first screen on 5, the value of 1 is taken
    // first and then replaced by that of 5. If no containment is on the first screen, the value of
    // 1 stays.
    for (const auto& [id, value] : images) {
        if (!chosen || id == firstScreen)
            chosen = value;
        if (id == firstScreen)
            break;
    }
    if (!chosen)
        return std::nullopt;
    const std::optional<QString> path = pathOf(*chosen);
    // The setting may name a wallpaper package, which is a folder, instead of a picture file.
    if (path && QFileInfo(*path).isDir())
        return packagePicture(*path);
    return path;
}

// Xfce's desktop keeps a picture per monitor and workspace as "last-image";
// the first workspace's is taken, else the first named.
std::optional<QString> xfcePicture(const QProcessEnvironment& environment)
{
    const Result<QByteArray> file = files::readRegularFile(
        configHome(environment) + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"), largestSettingsFile);
    if (!file)
        return std::nullopt;
    QXmlStreamReader xml(*file);
    QStringList names;
    std::optional<QString> first;
    // atEnd is also true after a parse error, so a damaged file ends the loop and a picture found
    // before the damage still counts.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.attributes().value(QStringLiteral("name")).toString();
            if (xml.name() == QLatin1String("property") && name == QLatin1String("last-image")) {
                const QString value = xml.attributes().value(QStringLiteral("value")).toString();
                if (!value.isEmpty()) {
                    // names holds the open elements' names, and this element is not pushed yet, so
                    // the last entry is its parent. value returns an empty string for an index out
                    // of range, which covers an empty stack.
                    if (names.value(names.size() - 1) == QLatin1String("workspace0"))
                        return pathOf(value);
                    if (!first)
                        first = value;
                }
            }
            // Pushed for every element, even one without a name attribute, because each end
            // element removes one entry. Skipping some would shift the parents.
            names.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!names.isEmpty())
                names.removeLast();
        }
    }
    return first ? pathOf(*first) : std::nullopt;
}

} // namespace

std::optional<QString> DesktopWallpaper::location(const QProcessEnvironment& environment)
{
    // The variable is a list separated by colons, so "ubuntu:GNOME" becomes UBUNTU and GNOME.
    // Upper case makes the comparison independent of how the desktop writes its name.
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toUpper().split(QLatin1Char(':'));
    if (desktops.contains(QStringLiteral("KDE")))
        return plasmaPicture(environment);
    if (desktops.contains(QStringLiteral("XFCE")))
        return xfcePicture(environment);
    // GNOME and the desktops built on its settings.
    return gnomePicture(environment);
}

std::optional<QImage> DesktopWallpaper::load(const QString& path, QSize fill)
{
    // Links are followed (desktops ship their pictures as links), but only
    // a regular file is read: never a FIFO or a device that would block.
    const QString target = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty for a missing file or a broken link. An empty fill size would
    // leave nothing to scale to.
    if (target.isEmpty() || fill.isEmpty())
        return std::nullopt;
    Result<QByteArray> bytes = files::readRegularFile(target, largestPicture);
    if (!bytes)
        return std::nullopt;
    // The buffer reads from bytes without taking a copy, so bytes must stay alive and unchanged
    // until the reader is done.
    QBuffer buffer(&bytes.value());
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Decoded no larger than it is shown, where the format allows.
    const QSize size = reader.size();
    // Scaled to cover the target, not to fit inside it: 4000x3000 for a target of 800x500 becomes
    // 800x600, and the crop below removes the rest.
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size.scaled(fill, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches formats that gave no size up front, and pictures turned by their orientation mark,
    // whose sides are swapped after the scaled decode. An image that already covers the target
    // exactly is left as it is.
    if (image.size() != image.size().scaled(fill, Qt::KeepAspectRatioByExpanding))
        image = image.scaled(fill, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cuts equal margins off the overhanging side. For 800x600 and a target of 800x500 the cut
    // starts at (0, 50).
    const QRect middle(QPoint((image.width() - fill.width()) / 2, (image.height() - fill.height()) / 2), fill);
    return image.copy(middle).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QImage> DesktopWallpaper::read(const QProcessEnvironment& environment)
{
    const std::optional<QString> path = location(environment);
    return path ? load(*path, fillSize()) : std::nullopt;
}

namespace {

struct Known {
    bool asked = false;
    // Two levels: the outer optional is empty until the read has finished, the inner one is empty
    // when it finished without a picture.
    std::optional<std::optional<QImage>> picture;
    QList<QPair<QPointer<QObject>, std::function<void(const std::optional<QImage>&)>>> waiting;
};

Known& known()
{
    // One state for the whole process, made on first use. It has no lock, so whenKnown has to be
    // called from a single thread.
    static Known state;
    return state;
}

} // namespace

void DesktopWallpaper::whenKnown(QObject* receiver, std::function<void(const std::optional<QImage>&)> done)
{
    Known& state = known();
    if (state.picture) {
        // Once the answer is there, done runs before whenKnown returns, so callers must be ready
        // for it at once.
        done(*state.picture);
        return;
    }
    // Queued before the check below, so the caller that starts the read gets its answer the same
    // way as those that come while it runs.
    state.waiting.append({QPointer<QObject>(receiver), std::move(done)});
    if (state.asked)
        return;
    state.asked = true;
    // The environment is copied here, on the calling thread, and the background work uses just
    // that copy.
    runInBackground(
        QCoreApplication::instance(), [environment = QProcessEnvironment::systemEnvironment()] { return read(environment); },
        [](std::optional<QImage> picture) {
            Known& state = known();
            // Stored even when no picture was found, so a failure is remembered and the read is
            // not tried again.
            state.picture = std::move(picture);
            // The list is taken out before the callbacks run. One that calls whenKnown again finds
            // the picture set and is answered directly, and the list being walked does not change.
            // Receivers deleted in the meantime are skipped.
            const auto waiting = std::exchange(state.waiting, {});
            for (const auto& [receiver, done] : waiting)
                if (receiver)
                    done(*state.picture);
        });
}

} // namespace orlo
