/*
 * Reads, lists, searches, creates, rewrites and deletes the Markdown notes in a project's
 * docs/notes folder. Operations that take a project path begin at notesRoot, which resolves the
 * folder and refuses one that leads out of the project; update and remove also pass the note's own
 * path through checkedNotePath before they touch the file. Text comes in through readNote and goes
 * out through fileText, both held to maxNoteBytes, so a note that was written is not too large to
 * read back. The folder is read afresh on each call, and reading it also clears old temporary
 * files. Expected failures come back as a Result or Status with a text to show.
 */
#include "ProjectNotes.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/ResolvedPath.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unicode/ucol.h>
#include <unistd.h>

namespace orlo::ProjectNotes {

namespace {

Failure failure(ProjectNoteError error) { return Failure{description(error)}; }

bool isNoteExtension(const QString& name)
{
    // The suffix is what follows the last dot, so "plan.v2.MD" counts, while "plan.md.tmp-a1" has
    // the suffix "tmp-a1" and is not listed as a note.
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown");
}

bool isInside(const QString& resolved, const QString& folder) { return PathComponents::isSameOrBelow(resolved, folder); }

// The resolved path, which must lie inside the project.
Result<QString> resolvedInside(const QString& path, const QString& project)
{
    const auto resolved = resolvedPath(path);
    if (!resolved || !isInside(*resolved, project))
        return failure(ProjectNoteError::notesDirectoryEscapesProject);
    return *resolved;
}

} // namespace

// None stands for every reason a file is not a usable note: list then skips the file, and update
// takes it as changed since it was opened.
std::optional<ProjectNote> readNote(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    struct stat info;
    // lstat does not follow a link, so a symbolic link fails the regular-file test. The size is
    // tested before the read to avoid loading a huge file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxNoteBytes)
        return std::nullopt;
    const auto bytes = files::readNoFollow(path);
    // The size is tested again on the bytes read, as the file may have grown since lstat.
    if (!bytes || bytes->size() > maxNoteBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    // Invalid bytes decode to replacement characters, which a later rewrite would put into the
    // file for good.
    if (decoder.hasError())
        return std::nullopt;
    return ProjectNoteMarkdown::parse(text, path);
}

bool isNoteName(const QString& name)
{
    return isNoteExtension(name);
}

namespace {

// Titles in the order a file manager shows names: case ignored, runs of
// digits compared by value ("Note 2" before "Note 10"), in the user's locale.
class TitleOrder {
public:
    TitleOrder()
    {
        // The POSIX locale collates by code point: the root order stands in.
        const QString name = QLocale().name();
        // An empty name selects ICU's root locale; a null pointer would select the default locale
        // instead.
        const QByteArray locale = name == QLatin1String("C") ? QByteArray() : name.toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(ucol_open(locale.constData(), &status));
        // Without a collator the object stays usable, as less then falls back to a plain
        // comparison.
        if (U_FAILURE(status)) {
            m_collator.reset();
            return;
        }
        ucol_setAttribute(m_collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        // Secondary strength ignores case but keeps accents: "note" equals "Note", while "resume"
        // and "résumé" differ.
        ucol_setStrength(m_collator.get(), UCOL_SECONDARY);
    }

    bool less(const QString& a, const QString& b) const
    {
        // The fallback has no numeric order: "Note 10" comes before "Note 2" here.
        if (!m_collator)
            return a.compare(b, Qt::CaseInsensitive) < 0;
        return ucol_strcoll(m_collator.get(), reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                            reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()))
            == UCOL_LESS;
    }

private:
    struct Closer {
        void operator()(UCollator* collator) const { ucol_close(collator); }
    };
    std::unique_ptr<UCollator, Closer> m_collator;
};

// The file's text, unless it passes the size a note may have.
Result<QByteArray> fileText(const ProjectNote& note)
{
    // The limit applies to the rendered UTF-8 bytes, front matter included, which is the size
    // readNote tests.
    QByteArray text = ProjectNoteMarkdown::render(note).toUtf8();
    if (text.size() > maxNoteBytes)
        return Result<QByteArray>::failure(
            QStringLiteral("The note would take %1 bytes; a note may take at most 1,048,576 bytes (1 MiB). Nothing was written.")
                .arg(QLocale(QLocale::English).toString(text.size())));
    return text;
}

// What a write that never reached its rename leaves in the folder:
// "<note>.md.tmp-<suffix>" (a rewrite) and ".tmp-<suffix>" (a new note).
bool isLeftoverTemporary(const QString& name)
{
    // "plan.md.tmp-a1b2" and ".tmp-a1b2" match; "plan.txt.tmp-a1b2" does not, since a name before
    // ".tmp-" must end in a note extension.
    static const QRegularExpression pattern(QStringLiteral("^(?:.+\\.(?:md|markdown))?\\.tmp-[0-9a-z]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// Leftovers a minute old or more: a save in progress takes far less.
void removeLeftoverTemporaries(const QString& folder)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Hidden is needed because the leftovers of new notes start with a dot.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (!isLeftoverTemporary(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info;
        // A file changed 30 seconds ago stays, as it may belong to a save still running in another
        // process.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || QDateTime::fromSecsSinceEpoch(info.st_mtime, Qt::UTC) > before)
            continue;
        // A failed removal is only logged, so the notes can still be read; the next read of the
        // folder tries again.
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            log::failure(log::category("notes"), QStringLiteral("Removing %1").arg(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
}

} // namespace

// "Fix  Login" gives "fix" and "login"; a query of white space alone gives no terms.
QStringList searchTerms(const QString& query)
{
    QStringList terms;
    QString current;
    // Going by code points keeps a character made of two UTF-16 units whole.
    for (const char32_t c : query.toLower().toUcs4()) {
        if (text::isWhitespaceOrNewline(c) || QChar::isSpace(c)) {
            if (!current.isEmpty())
                terms.append(std::exchange(current, QString()));
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty())
        terms.append(current);
    return terms;
}

// The day is the one in UTC: 23:30 on 1 May at UTC-5 gives 2 May.
QString dayString(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd")); }

// Duplicates are found without regard to case and the first spelling wins: " Api", "api" and ""
// become just "Api".
QStringList normalisedTags(const QStringList& tags)
{
    QStringList kept;
    QStringList seen;
    for (const QString& tag : tags) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(tag);
        if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
            continue;
        seen.append(trimmed.toLower());
        kept.append(trimmed);
    }
    return kept;
}

// "Café: Plan 2!" becomes "cafe-plan-2". A title without any letter a to z or digit after folding
// gives "note", so a file name can always be built.
QString slug(const QString& title)
{
    // Case and accents folded: decomposed, combining marks dropped, lower-cased.
    const QString decomposed = title.normalized(QString::NormalizationForm_D);
    QString slug;
    bool pendingSeparator = false;
    for (const char32_t c : decomposed.toUcs4()) {
        // Skipped before the separator logic, or the accent of "é" would split the word.
        if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        const char32_t lower = QChar::toLower(c);
        if ((lower >= U'a' && lower <= U'z') || (lower >= U'0' && lower <= U'9')) {
            // A hyphen is written only when another letter or digit follows, so a run of other
            // characters gives one hyphen and none stands at either end.
            if (pendingSeparator && !slug.isEmpty())
                slug.append(QLatin1Char('-'));
            pendingSeparator = false;
            slug.append(QChar(static_cast<char16_t>(lower)));
        } else {
            pendingSeparator = true;
        }
    }
    return slug.isEmpty() ? QStringLiteral("note") : slug;
}

// Without create, the returned folder need not exist; callers that need it must test for that.
Result<QString> notesRoot(const QString& projectPath, bool create)
{
    const auto project = resolvedPath(projectPath);
    if (projectPath.isEmpty() || !project || !QFileInfo(*project).isDir())
        return failure(ProjectNoteError::invalidProject);
    // docs and notes are checked one after the other, so a folder leading outside the project is
    // refused before mkpath can create anything there.
    const auto docs = resolvedInside(*project + QStringLiteral("/docs"), *project);
    if (!docs)
        return docs;
    const auto notes = resolvedInside(*docs + QStringLiteral("/notes"), *project);
    if (!notes)
        return notes;
    if (create && !QDir().mkpath(*notes))
        return Result<QString>::failure(QStringLiteral("Could not create %1.").arg(*notes));
    // Resolved again: the folder may exist only now.
    return resolvedInside(*notes, *project);
}

// Three outcomes: a failure, an empty optional when the project has no notes folder yet, and the
// folder's path.
Result<std::optional<QString>> readableFolder(const QString& projectPath)
{
    const auto root = notesRoot(projectPath, false);
    if (!root)
        return Failure{root.reason()};
    if (!QFileInfo::exists(*root))
        return std::optional<QString>();
    if (!QDir(*root).isReadable())
        return Result<std::optional<QString>>::failure(QStringLiteral("Could not read the folder %1.").arg(*root));
    removeLeftoverTemporaries(*root);
    return std::optional<QString>(*root);
}

Result<QList<ProjectNote>> list(const QString& projectPath)
{
    const auto root = readableFolder(projectPath);
    if (!root)
        return Failure{root.reason()};
    if (!*root)
        return QList<ProjectNote>{};
    QList<ProjectNote> notes;
    for (const QString& name : QDir(**root).entryList(QDir::Files | QDir::System, QDir::NoSort)) {
        if (!isNoteExtension(name))
            continue;
        if (auto note = readNote(**root, name))
            notes.append(std::move(*note));
    }
    sortNotes(notes);
    return notes;
}

void sortNotes(QList<ProjectNote>& notes)
{
    const TitleOrder order;
    std::stable_sort(notes.begin(), notes.end(), [&](const ProjectNote& a, const ProjectNote& b) {
        // Newest first; the title decides only between equal times, and the stable sort leaves
        // full ties in their given order.
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return order.less(a.title, b.title);
    });
}

QString searchedText(const ProjectNote& note)
{
    // Terms hold no white space, so the line feeds keep a term from matching across the end of one
    // field and the start of the next.
    return (QStringList{note.title} + note.tags + QStringList{note.body}).join(QLatin1Char('\n')).toLower();
}

Result<QList<ProjectNote>> search(const QString& query, const QString& projectPath)
{
    auto notes = list(projectPath);
    const QStringList terms = searchTerms(query);
    // A failed listing leaves here too; a query without terms returns the whole list.
    if (!notes || terms.isEmpty())
        return notes;
    QList<ProjectNote> matching;
    for (const ProjectNote& note : *notes) {
        const QString searched = searchedText(note);
        // Each term may match in a different field, and parts of words count.
        if (std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return searched.contains(term); }))
            matching.append(note);
    }
    return matching;
}

Result<ProjectNote> create(const ProjectNoteDraft& draft, const QString& projectPath, const QDateTime& at)
{
    // The folder is created first, so it remains even if the note then proves too large.
    const auto root = notesRoot(projectPath, true);
    if (!root)
        return Failure{root.reason()};
    ProjectNote note;
    note.title = text::trimmedWhitespaceAndNewlines(draft.title);
    if (note.title.isEmpty())
        note.title = QStringLiteral("Untitled note");
    note.createdAt = at;
    note.tags = normalisedTags(draft.tags);
    note.sourceSessionId = draft.sourceSessionId;
    note.body = draft.body;
    const QString base = dayString(at) + QLatin1Char('-') + slug(draft.title);
    const auto text = fileText(note);
    if (!text)
        return Failure{text.reason()};
    const auto written = files::writeAtomicallyToFreeName(
        *root,
        [&](int attempt) {
            // Attempt 1 gives "2024-05-01-plan.md", attempt 2 "2024-05-01-plan-2.md".
            return attempt == 1 ? base + QStringLiteral(".md") : base + QLatin1Char('-') + QString::number(attempt) + QStringLiteral(".md");
        },
        *text);
    if (!written)
        return Failure{written.reason()};
    // Known only after the write, which settles the free name; the rendered text does not contain
    // the path.
    note.path = *written;
    return note;
}

Result<QString> checkedNotePath(const QString& path, const QString& projectPath)
{
    const auto root = notesRoot(projectPath, false);
    if (!root)
        return root;
    const auto resolved = resolvedPath(path);
    // The trailing slash keeps a sibling such as "docs/notes-old" from passing as a prefix match,
    // and the notes folder itself too.
    if (!resolved || !resolved->startsWith(PathComponents::withTrailingSlash(*root)) || !isNoteExtension(*resolved)
        || !QFileInfo::exists(*resolved))
        return failure(ProjectNoteError::noteOutsideDirectory);
    return *resolved;
}

// With asRead, the write goes ahead only if the file still reads as that note; without it, the
// file is overwritten whatever it now holds.
Status update(const ProjectNote& note, const QString& projectPath, const std::optional<ProjectNote>& asRead)
{
    const auto path = checkedNotePath(note.path, projectPath);
    if (!path)
        return Failure{path.reason()};
    ProjectNote written = note;
    written.path = *path;
    written.title = text::trimmedWhitespaceAndNewlines(note.title);
    // A blank title is refused, where create fills one in: parse rejects a file without a title,
    // so the note would vanish from the list.
    if (written.title.isEmpty())
        return failure(ProjectNoteError::invalidDocument);
    written.tags = normalisedTags(note.tags);
    const auto text = fileText(written);
    if (!text)
        return Failure{text.reason()};
    if (asRead) {
        std::optional<ProjectNote> now = readNote(QFileInfo(*path).absolutePath(), QFileInfo(*path).fileName());
        // Equality includes the path, and the resolved path may be spelled differently from the
        // one the note was opened with.
        if (now)
            now->path = asRead->path;
        // The front-matter lines are compared apart because equality leaves them out; this catches
        // an edit to a comment line, for example.
        if (!now || *now != *asRead || now->frontMatterLines != asRead->frontMatterLines)
            return Status::failure(QStringLiteral("The note was changed since it was opened, so Orlo did not write over it. "
                                                  "Your edits are still in the editor."));
    }
    return files::writeAtomically(written.path, *text);
}

Status remove(const ProjectNote& note, const QString& projectPath)
{
    const auto path = checkedNotePath(note.path, projectPath);
    if (!path)
        return Failure{path.reason()};
    if (::unlink(QFile::encodeName(*path).constData()) != 0)
        return Status::failure(QStringLiteral("Could not remove %1: %2").arg(*path, QString::fromLocal8Bit(std::strerror(errno))));
    return Status::success();
}

} // namespace orlo::ProjectNotes
