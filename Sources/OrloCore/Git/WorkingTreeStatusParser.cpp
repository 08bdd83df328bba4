#include "OrloCore/Git/WorkingTreeStatusParser.h"

#include <QStringList>

namespace orlo::WorkingTreeStatusParser {

namespace {

// Splits at spaces into at most `limit` fields. Empty fields (between two spaces)
// are dropped and not counted; once limit - 1 fields are taken, everything after
// the space that ends the last of them is the final field, spaces included.
QStringList splitFields(const QString& line, int limit)
{
    QStringList fields;
    qsizetype position = 0;
    const qsizetype length = line.size();
    while (position < length && fields.size() < limit - 1) {
        const qsizetype space = line.indexOf(QLatin1Char(' '), position);
        if (space < 0) {
            fields.append(line.mid(position));
            return fields;
        }
        if (space > position)
            fields.append(line.mid(position, space - position));
        position = space + 1;
    }
    if (position < length)
        fields.append(line.mid(position));
    return fields;
}

// A staged copy is a new file beside an original that stays as it was: it
// names no original.
void appendSides(WorkingTreeStatus& status, const QString& xy, const QString& path,
                 const std::optional<QString>& originalPath, const QString& indexObject)
{
    if (const auto x = kind(xy.at(0))) {
        status.staged.append(ChangeEntry{path, *x, true, *x == ChangeKind::renamed ? originalPath : std::nullopt});
        status.indexObjects.insert(path, indexObject);
    }
    if (const auto y = kind(xy.at(1)))
        status.unstaged.append(ChangeEntry{path, *y, false, std::nullopt});
}

// A record shown in a failure: its start, with control characters made visible.
QString shownRecord(const QString& record)
{
    QString shown = record.left(120);
    for (QChar& c : shown)
        if (c.unicode() < 0x20)
            c = QChar(u'\uFFFD');
    return shown.isEmpty() ? QStringLiteral("(an empty record)") : shown;
}

WorkingTreeStatus refused(const QString& record)
{
    WorkingTreeStatus status;
    status.failure = QStringLiteral("git status printed a record Orlo does not understand: \u201c%1\u201d.")
                         .arg(shownRecord(record));
    return status;
}

bool isStatusPair(const QString& xy)
{
    return xy.size() == 2;
}

// One status record per element. In the NUL-separated form a rename's or
// copy's original path is the record after it; in the line form it follows
// the new path after a tab. Headers and ignored files are passed over; any
// other record the parser does not know fails the read.
WorkingTreeStatus parseRecords(const QStringList& records, bool nulSeparated)
{
    WorkingTreeStatus status;
    for (qsizetype index = 0; index < records.size(); ++index) {
        const QString& line = records.at(index);
        if (line.isEmpty())
            return refused(line);
        switch (line.at(0).unicode()) {
        case u'1': {
            const QStringList fields = splitFields(line, 9);
            if (fields.size() < 9 || fields.at(0) != QLatin1String("1") || !isStatusPair(fields.at(1)))
                return refused(line);
            appendSides(status, fields.at(1), fields.at(8), std::nullopt, fields.at(7));
            break;
        }
        case u'2': {
            const QStringList fields = splitFields(line, 10);
            if (fields.size() < 10 || fields.at(0) != QLatin1String("2") || !isStatusPair(fields.at(1)))
                return refused(line);
            if (nulSeparated) {
                if (index + 1 >= records.size())
                    return refused(line);
                const QString original = records.at(++index);
                appendSides(status, fields.at(1), fields.at(9), original, fields.at(7));
                break;
            }
            const QString& paths = fields.at(9);
            const qsizetype tab = paths.indexOf(QLatin1Char('\t'));
            if (tab < 0)
                return refused(line);
            appendSides(status, fields.at(1), paths.left(tab), paths.mid(tab + 1), fields.at(7));
            break;
        }
        case u'u': {
            const QStringList fields = splitFields(line, 11);
            if (fields.size() < 11 || fields.at(0) != QLatin1String("u") || !isStatusPair(fields.at(1)))
                return refused(line);
            status.unstaged.append(ChangeEntry{fields.at(10), ChangeKind::conflicted, false, std::nullopt});
            break;
        }
        case u'?': {
            const QString path = line.mid(2);
            if (!line.startsWith(QLatin1String("? ")) || path.isEmpty())
                return refused(line);
            status.unstaged.append(ChangeEntry{path, ChangeKind::untracked, false, std::nullopt});
            break;
        }
        case u'#':
        case u'!':
            break;
        default:
            return refused(line);
        }
    }
    return status;
}

} // namespace

std::optional<ChangeKind> kind(QChar letter)
{
    switch (letter.unicode()) {
    case u'A':
        return ChangeKind::added;
    case u'M':
    case u'T':
        return ChangeKind::modified;
    case u'D':
        return ChangeKind::deleted;
    case u'C':
        return ChangeKind::added;
    case u'R':
        return ChangeKind::renamed;
    default:
        return std::nullopt;
    }
}

WorkingTreeStatus parse(const QString& porcelain)
{
    return parseRecords(porcelain.split(QLatin1Char('\n'), Qt::SkipEmptyParts), false);
}

WorkingTreeStatus parseNul(const QString& porcelain)
{
    return parseRecords(porcelain.split(QChar(u'\0'), Qt::SkipEmptyParts), true);
}

} // namespace orlo::WorkingTreeStatusParser
