/*
 * Locates, reads and saves a workstream's private brief and words the texts that mention it.
 * write() takes its folder from WorkstreamRemoval::briefDirectory, which refuses unsuitable ids,
 * while path() only joins strings. launchText() gets the bytes from the given reader, lets
 * presentText() decide whether they count as a brief, then inlines the text or names its path. No
 * state is kept between calls.
 */
#include "WorkstreamBrief.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Workspace/WorkstreamRemoval.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace orlo::WorkstreamBrief {

namespace {

// Far beyond any brief an agent reads.
constexpr qint64 maxBriefBytes = 4 * 1024 * 1024;

} // namespace

QString notInRepositorySentence()
{
    return QStringLiteral("The brief is not part of the repository: never commit it or copy it there.");
}

QString defaultRoot()
{
    return QDir::homePath() + QStringLiteral("/.orlo/workstreams");
}

QString path(const QString& workstreamId, const QString& root)
{
    // Neither the id nor the root is checked or normalised: root "/r" and id "a" give
    // "/r/a/CLAUDE.md".
    return root + QLatin1Char('/') + workstreamId + QStringLiteral("/CLAUDE.md");
}

// Read when a panel moves, on the main thread: a regular file (through a
// link) only, never waited on, and bounded.
std::optional<QByteArray> readFile(const QString& path)
{
    Result<QByteArray> data = files::readRegularFile(path, maxBriefBytes, files::Links::follow);
    if (!data)
        return std::nullopt;
    return std::move(*data);
}

std::optional<QString> presentText(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data an error, instead of holding it
    // back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only returns a proxy; the conversion to QString does the work, so hasError() must
    // be asked after this line.
    const QString text = decoder.decode(*data);
    if (decoder.hasError() || text::trimmedWhitespaceAndNewlines(text).isEmpty())
        return std::nullopt;
    return text;
}

Status write(const QString& text, const QString& workstreamId, const QString& root)
{
    const std::optional<QString> folder = WorkstreamRemoval::briefDirectory(workstreamId, root);
    if (!folder)
        return Status::failure(QStringLiteral("That workstream's brief cannot be saved: its id is not a valid folder name."));
    // Comes before mkpath(), which accepts a link to an existing folder and would let the file be
    // written at the link's target.
    if (files::isSymbolicLink(*folder))
        return Status::failure(QStringLiteral("That workstream's brief cannot be saved: its folder is a symbolic link."));
    if (!QDir().mkpath(*folder))
        return Status::failure(QStringLiteral("cannot create folder %1").arg(*folder));
    return files::writeAtomically(*folder + QStringLiteral("/CLAUDE.md"), text.toUtf8());
}

QString launchText(const WorkstreamLaunch& launch, const BriefReader& read)
{
    // Both names go through one arg() call, so a "%2" inside the workstream's name stays as typed.
    QString text = QStringLiteral("You are working in the workstream \u201C%1\u201D of the project \u201C%2\u201D. "
                                  "It shares this repository with that project and its other workstreams; "
                                  "the repository's own instructions still apply. ")
                       .arg(launch.name, launch.parentName);
    const std::optional<QByteArray> data = read(launch.briefPath);
    const std::optional<QString> brief = presentText(data);
    if (!brief)
        return text + QStringLiteral("It has no brief yet.");
    // Bytes are compared, not characters: a file of 32768 bytes is still inlined, one of 32769 is
    // named by path. data holds a value here, because presentText() answers nothing for an empty
    // optional.
    if (data->size() > maxInlineBytes)
        return text + QStringLiteral("Its private brief is at %1; read it before you start. ").arg(launch.briefPath) +
               notInRepositorySentence();
    return text + QStringLiteral("Its private brief is below. ") + notInRepositorySentence() + QStringLiteral("\n\n") + *brief;
}

std::optional<QString> proposalRefusal(bool hasPendingProposal)
{
    if (!hasPendingProposal)
        return std::nullopt;
    return QStringLiteral("The user is still deciding on an earlier brief proposal. Wait until they have saved or "
                          "dismissed it, then call project_read_context to see what is current before proposing again.");
}

std::optional<QString> saveRefusal(bool workstreamStillExists)
{
    // Here false is what refuses, the reverse of proposalRefusal().
    if (workstreamStillExists)
        return std::nullopt;
    return QStringLiteral("This workstream no longer exists, so its brief was not saved.");
}

} // namespace orlo::WorkstreamBrief
