#include "BranchDiff.h"

namespace orlo {

namespace {

// Where the run of digits from `from` on ends.
qsizetype digitsEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return end;
}

// The number written in text[from, end); none when there is none.
std::optional<qint64> numberIn(QStringView text, qsizetype from, qsizetype end)
{
    bool ok = false;
    const qint64 value = text.sliced(from, end - from).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Where one side's marker ("-" or "+") stands in a hunk header; none when the
// line is no hunk header or lacks that side.
std::optional<qsizetype> markerAt(QStringView header, QChar marker)
{
    if (!header.startsWith(QLatin1String("@@ ")))
        return std::nullopt;
    const qsizetype at = header.indexOf(marker, 3);
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
}

std::optional<qint64> startLine(QStringView header, QChar marker)
{
    const std::optional<qsizetype> at = markerAt(header, marker);
    if (!at)
        return std::nullopt;
    return numberIn(header, *at + 1, digitsEnd(header, *at + 1));
}

// The number of lines of one side a hunk header promises ("-a,b" or "+c,d";
// one when the count is left out); none without that side or its start.
std::optional<qint64> sideCount(QStringView header, QChar marker)
{
    const std::optional<qsizetype> at = markerAt(header, marker);
    if (!at)
        return std::nullopt;
    const qsizetype end = digitsEnd(header, *at + 1);
    if (end == *at + 1)
        return std::nullopt;
    if (end >= header.size() || header[end] != u',')
        return 1;
    return numberIn(header, end + 1, digitsEnd(header, end + 1));
}

// Git writes a path that holds a quote, a backslash, a control or a non-ASCII
// character in double quotes with C escapes (octal bytes of its UTF-8). None
// when the text is not such a quoted path as a whole.
std::optional<QString> unquoted(QStringView text)
{
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return std::nullopt;
    QByteArray bytes;
    const QStringView inner = text.sliced(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c == u'"')
            return std::nullopt;
        if (c != u'\\') {
            bytes += QStringView(&c, 1).toUtf8();
            continue;
        }
        if (++i >= inner.size())
            return std::nullopt;
        const char16_t e = inner[i].unicode();
        if (e >= u'0' && e <= u'3' && i + 2 < inner.size()) {
            int value = 0;
            for (int k = 0; k < 3; ++k) {
                const char16_t digit = inner[i + k].unicode();
                if (digit < u'0' || digit > u'7')
                    return std::nullopt;
                value = value * 8 + (digit - u'0');
            }
            bytes += char(value);
            i += 2;
            continue;
        }
        static constexpr char16_t from[] = u"abtnvfr\"\\";
        static constexpr char to[] = "\a\b\t\n\v\f\r\"\\";
        const char16_t* found = std::char_traits<char16_t>::find(from, 9, e);
        if (!found)
            return std::nullopt;
        bytes += to[found - from];
    }
    return QString::fromUtf8(bytes);
}

// The path of a "--- " or "+++ " line after its marker, when it names one on
// the given side ("a/" or "b/"), plain or quoted. Git ends a plain path that
// holds a space with a tab, which is not part of it.
std::optional<QString> sidePath(QStringView rest, QLatin1String side)
{
    if (auto quoted = unquoted(rest)) {
        if (quoted->startsWith(side))
            return quoted->mid(2);
        return std::nullopt;
    }
    if (!rest.startsWith(side))
        return std::nullopt;
    QStringView path = rest.sliced(2);
    if (path.endsWith(u'\t'))
        path.chop(1);
    return path.toString();
}

QString renamePath(QStringView rest)
{
    return unquoted(rest).value_or(rest.toString());
}

// The new part of a "diff --git <a> <b>" line: after its last " b/", or the
// last quoted "b/..." path.
std::optional<QString> headerNewPath(QStringView rest)
{
    if (rest.endsWith(u'"')) {
        if (const qsizetype split = rest.lastIndexOf(QLatin1String(" \"b/")); split >= 0) {
            if (auto path = unquoted(rest.sliced(split + 1)))
                return path->mid(2);
        }
    }
    if (const qsizetype split = rest.lastIndexOf(QLatin1String(" b/")); split >= 0)
        return rest.sliced(split + 3).toString();
    return std::nullopt;
}

// One "diff --git" section: its first line and the lines after it.
struct Section {
    QStringView first;
    QList<QStringView> lines;
};

// A line shown in a refusal: its start, with control characters made visible.
QString shownLine(QStringView line)
{
    QString shown = line.left(120).toString();
    for (QChar& c : shown)
        if (c.unicode() < 0x20)
            c = QChar(u'\uFFFD');
    return shown;
}

Failure refusal(QStringView line, const QString& why)
{
    return Failure{QStringLiteral("The diff holds a line Orlo does not understand (%1): \u201c%2\u201d.")
                       .arg(why, shownLine(line))};
}

// Every line belongs to the section its "diff --git" line opens: a line
// before the first is refused.
Result<QList<Section>> sectionsOf(QStringView patch)
{
    QList<Section> sections;
    qsizetype start = 0;
    while (start < patch.size()) {
        qsizetype end = patch.indexOf(u'\n', start);
        if (end < 0)
            end = patch.size();
        const QStringView line = patch.sliced(start, end - start);
        start = end + 1;
        if (line.startsWith(QLatin1String("diff --git ")))
            sections.append(Section{line, {}});
        else if (!sections.isEmpty())
            sections.last().lines.append(line);
        else
            return refusal(line, QStringLiteral("before the first file"));
    }
    return sections;
}

// The lines git writes between a file's "diff --git" line and its first hunk.
bool isExtendedHeader(QStringView line)
{
    static const QLatin1String starts[] = {
        QLatin1String("old mode "),         QLatin1String("new mode "),           QLatin1String("deleted file mode "),
        QLatin1String("new file mode "),    QLatin1String("copy from "),          QLatin1String("copy to "),
        QLatin1String("rename from "),      QLatin1String("rename to "),          QLatin1String("similarity index "),
        QLatin1String("dissimilarity index "), QLatin1String("index "),           QLatin1String("--- "),
        QLatin1String("+++ "),              QLatin1String("Binary files ")};
    for (const QLatin1String start : starts)
        if (line.startsWith(start))
            return true;
    return false;
}

Result<DiffFile> fileOf(const Section& section, qint64 maxLines)
{
    // Paths of the first line: "diff --git a/<old> b/<new>".
    const std::optional<QString> headerNew = headerNewPath(section.first.sliced(11));

    enum class Mode { none, added, deleted };
    Mode mode = Mode::none;
    bool binary = false;
    bool copied = false;
    std::optional<QString> renameFrom, renameTo, minusPath, plusPath;
    // Where the hunks start (after a binary patch's data: none).
    qsizetype hunksAt = section.lines.size();
    for (qsizetype i = 0; i < section.lines.size(); ++i) {
        const QStringView line = section.lines.at(i);
        if (line.startsWith(QLatin1String("@@"))) {
            hunksAt = i;
            break;
        }
        if (line.startsWith(QLatin1String("GIT binary patch"))) {
            // Its data runs to the end of the section.
            binary = true;
            break;
        }
        if (!isExtendedHeader(line))
            return refusal(line, QStringLiteral("in a file's header"));
        if (line.startsWith(QLatin1String("new file mode")))
            mode = Mode::added;
        else if (line.startsWith(QLatin1String("deleted file mode")))
            mode = Mode::deleted;
        else if (line.startsWith(QLatin1String("rename from ")))
            renameFrom = renamePath(line.sliced(12));
        else if (line.startsWith(QLatin1String("rename to ")))
            renameTo = renamePath(line.sliced(10));
        else if (line.startsWith(QLatin1String("copy to ")))
            copied = true;
        else if (line.startsWith(QLatin1String("Binary files ")))
            binary = true;
        else if (line.startsWith(QLatin1String("--- "))) {
            if (auto path = sidePath(line.sliced(4), QLatin1String("a/")))
                minusPath = path;
        } else if (line.startsWith(QLatin1String("+++ "))) {
            if (auto path = sidePath(line.sliced(4), QLatin1String("b/")))
                plusPath = path;
        }
    }

    DiffFile file;
    if (plusPath)
        file.path = *plusPath;
    else if (renameTo)
        file.path = *renameTo;
    else if (headerNew)
        file.path = *headerNew;
    else if (minusPath)
        file.path = *minusPath;
    else
        return refusal(section.first, QStringLiteral("a file without a path"));

    // A copy is a new file beside an original that stays as it was.
    if (binary)
        file.status = DiffFile::Status::binary;
    else if (renameTo)
        file.status = DiffFile::Status::renamed;
    else if (mode == Mode::added || copied)
        file.status = DiffFile::Status::added;
    else if (mode == Mode::deleted)
        file.status = DiffFile::Status::deleted;
    if (renameFrom)
        file.oldPath = renameFrom;
    else if (file.status == DiffFile::Status::renamed)
        file.oldPath = minusPath;

    qint64 budget = maxLines;
    DiffHunk* open = nullptr;
    // What the open hunk's header promises of each side, and what came: a
    // hunk takes no more lines than its header promises.
    qint64 promisedOld = 0, promisedNew = 0, seenOld = 0, seenNew = 0;
    // A new file's patch read only in part ends within its one hunk: the
    // file is shown cut, and the lines its header promises still count.
    const auto closeHunk = [&] {
        if (!open || promisedOld != 0 || seenOld != 0 || seenNew >= promisedNew)
            return;
        file.truncated = true;
        file.added += promisedNew - seenNew;
    };
    for (qsizetype i = hunksAt; i < section.lines.size(); ++i) {
        const QStringView line = section.lines.at(i);
        if (line.startsWith(QLatin1String("@@"))) {
            const std::optional<qint64> oldCount = sideCount(line, u'-');
            const std::optional<qint64> newCount = sideCount(line, u'+');
            if (!oldCount || !newCount)
                return refusal(line, QStringLiteral("a hunk header without its line counts"));
            closeHunk();
            file.hunks.append(DiffHunk{line.toString(), {}});
            open = &file.hunks.last();
            promisedOld = *oldCount;
            promisedNew = *newCount;
            seenOld = seenNew = 0;
            continue;
        }
        if (line.startsWith(u'\\'))
            continue;
        DiffLine::Kind kind;
        if (line.startsWith(u'+') && seenNew < promisedNew) {
            kind = DiffLine::Kind::added;
            ++file.added;
            ++seenNew;
        } else if (line.startsWith(u'-') && seenOld < promisedOld) {
            kind = DiffLine::Kind::removed;
            ++file.removed;
            ++seenOld;
        } else if ((line.isEmpty() || line.startsWith(u' ')) && seenOld < promisedOld && seenNew < promisedNew) {
            kind = DiffLine::Kind::context;
            ++seenOld;
            ++seenNew;
        } else {
            return refusal(line, QStringLiteral("past the lines its hunk promises"));
        }
        if (budget <= 0) {
            file.truncated = true;
            continue;
        }
        --budget;
        open->lines.append(DiffLine{kind, line.isEmpty() ? QString() : line.sliced(1).toString()});
    }
    closeHunk();
    return file;
}

} // namespace

std::optional<qint64> DiffHunk::oldStartLine() const
{
    return startLine(header, u'-');
}

std::optional<qint64> DiffHunk::newStartLine() const
{
    return startLine(header, u'+');
}

DiffFile DiffFile::with(Status newStatus) const
{
    DiffFile copy = *this;
    copy.status = newStatus;
    return copy;
}

qint64 DiffFile::lineCount() const
{
    qint64 count = 0;
    for (const DiffHunk& hunk : hunks)
        count += hunk.lines.size();
    return count;
}

QString diffFileStatusText(DiffFile::Status status)
{
    switch (status) {
    case DiffFile::Status::added:
        return QStringLiteral("added");
    case DiffFile::Status::modified:
        return QStringLiteral("modified");
    case DiffFile::Status::deleted:
        return QStringLiteral("deleted");
    case DiffFile::Status::renamed:
        return QStringLiteral("renamed");
    case DiffFile::Status::binary:
        return QStringLiteral("binary");
    case DiffFile::Status::untracked:
        break;
    }
    return QStringLiteral("untracked");
}

namespace BranchDiff {

Result<QList<DiffFile>> parse(const QString& patch, qint64 maxLinesPerFile)
{
    const Result<QList<Section>> sections = sectionsOf(patch);
    if (!sections)
        return Failure{sections.reason()};
    QList<DiffFile> files;
    files.reserve(sections->size());
    for (const Section& section : *sections) {
        Result<DiffFile> file = fileOf(section, maxLinesPerFile);
        if (!file)
            return Failure{file.reason()};
        files.append(std::move(*file));
    }
    return files;
}

BranchDiffSummary summary(const QList<DiffFile>& files)
{
    BranchDiffSummary sum{files.size(), 0, 0};
    for (const DiffFile& file : files) {
        sum.added += file.added;
        sum.removed += file.removed;
    }
    return sum;
}

} // namespace BranchDiff

namespace DiffDisclosure {

QSet<qsizetype> expanded(const QList<DiffFile>& files, qint64 budget)
{
    QSet<qsizetype> indices;
    qint64 total = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        total += files[i].lineCount();
        if (i > 0 && total > budget)
            break;
        indices.insert(i);
    }
    return indices;
}

} // namespace DiffDisclosure

namespace DiffPairing {

QList<Row> rows(const DiffHunk& hunk)
{
    QList<Row> result;
    result.reserve(hunk.lines.size());
    std::optional<qint64> oldNumber = hunk.oldStartLine();
    std::optional<qint64> newNumber = hunk.newStartLine();
    QList<const DiffLine*> removed, added;
    const auto advance = [](std::optional<qint64>& counter) {
        const std::optional<qint64> current = counter;
        if (counter)
            ++*counter;
        return current;
    };
    const auto flush = [&] {
        const qsizetype count = std::max(removed.size(), added.size());
        for (qsizetype k = 0; k < count; ++k) {
            Row row;
            if (k < removed.size()) {
                row.base = *removed[k];
                row.baseNumber = advance(oldNumber);
            }
            if (k < added.size()) {
                row.branch = *added[k];
                row.branchNumber = advance(newNumber);
            }
            result.append(std::move(row));
        }
        removed.clear();
        added.clear();
    };
    for (const DiffLine& line : hunk.lines) {
        switch (line.kind) {
        case DiffLine::Kind::added:
            added.append(&line);
            break;
        case DiffLine::Kind::removed:
            if (!added.isEmpty())
                flush();
            removed.append(&line);
            break;
        case DiffLine::Kind::context:
            flush();
            result.append(Row{line, line, advance(oldNumber), advance(newNumber)});
            break;
        }
    }
    flush();
    return result;
}

} // namespace DiffPairing

namespace DiffZoom {

std::optional<QList<DiffPairing::Row>> excerpt(const DiffFile& file, std::optional<qint64> line, qint64 context)
{
    for (const DiffHunk& hunk : file.hunks) {
        const QList<DiffPairing::Row> rows = DiffPairing::rows(hunk);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto& number = rows[i].branchNumber;
            if (!number || (line && *number != *line))
                continue;
            const qsizetype from = std::max<qsizetype>(i - context, 0);
            const qsizetype to = std::min<qsizetype>(i + context, rows.size() - 1);
            return rows.mid(from, to - from + 1);
        }
    }
    return std::nullopt;
}

} // namespace DiffZoom

} // namespace orlo
