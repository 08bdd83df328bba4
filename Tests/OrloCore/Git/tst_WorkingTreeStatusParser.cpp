/*
 * Feeds hand-built git status records, in the shape of porcelain version 2, to
 * WorkingTreeStatusParser and checks the staged and unstaged lists it returns. The small builders
 * at the top put records together field by field, and describe() flattens each list into plain
 * strings, so a table row can state its expected result as text. One data-driven test covers the
 * newline-separated form. The others cover the NUL-separated form, the index object ids and the
 * entry ids. A refused input is expected to yield a failure text and no entries at all, even when
 * good records came before the bad one.
 */
#include "OrloCore/Git/WorkingTreeStatusParser.h"

#include <QtTest>

using namespace orlo;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a ChangeKind is added. A value outside the listed kinds falls through to the empty string
// and shows up as a line that starts with a blank.
QString kindName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::added:
        return QStringLiteral("added");
    case ChangeKind::modified:
        return QStringLiteral("modified");
    case ChangeKind::deleted:
        return QStringLiteral("deleted");
    case ChangeKind::renamed:
        return QStringLiteral("renamed");
    case ChangeKind::untracked:
        return QStringLiteral("untracked");
    case ChangeKind::conflicted:
        return QStringLiteral("conflicted");
    }
    return {};
}

// "<kind> <path>" or "<kind> <path> <- <original>", one per entry of a side.
QStringList describe(const QList<ChangeEntry>& entries, bool staged)
{
    // The result keeps the order of the entries, because the tests compare whole lists and so
    // check the order too.
    QStringList lines;
    for (const ChangeEntry& entry : entries) {
        // An entry that sits in the wrong list adds an extra line and is still described below, so
        // the comparison fails and its output names the path.
        if (entry.staged != staged)
            lines.append(QStringLiteral("wrong side: ") + entry.path);
        QString line = kindName(entry.kind) + QLatin1Char(' ') + entry.path;
        // Presence is tested here, not emptiness: a rename whose original is the empty string
        // still prints its arrow, as in "renamed b.txt <- ".
        if (entry.originalPath)
            line += QStringLiteral(" <- ") + *entry.originalPath;
        lines.append(line);
    }
    return lines;
}

// Holds the submodule field and three file modes, and ends in a blank so that the next field can
// be appended directly.
const QString modes = QStringLiteral("N... 100644 100644 100644 ");
// The two ids differ on purpose: the first stands for HEAD and the second for the index, so a test
// can tell which of them the parser picked up.
const QString objects = QStringLiteral("1111111111111111111111111111111111111111 2222222222222222222222222222222222222222 ");

// The path goes last and unescaped. It starts after eight fields (the type, the status letters,
// the submodule field, three modes and two ids), and blanks from there on belong to it.
QString ordinary(const QString& xy, const QString& path)
{
    return QStringLiteral("1 ") + xy + QLatin1Char(' ') + modes + objects + path;
}

// Has one field more than an ordinary record, the score, and joins the two paths with a tab, new
// path first. An empty original still leaves the tab at the end.
QString rename(const QString& xy, const QString& score, const QString& path, const QString& original)
{
    return QStringLiteral("2 ") + xy + QLatin1Char(' ') + modes + objects + score + QLatin1Char(' ') + path
        + QLatin1Char('\t') + original;
}

} // namespace

// Each slot named with the ending _data fills the table for the slot of the same name, which Qt
// Test then runs once per row. The remaining slots run once.
class WorkingTreeStatusParserTest : public QObject {
    Q_OBJECT

private slots:
    // The first status letter decides the staged side and the second the unstaged side, with a dot
    // for no change. For example "RM" gives a rename in the staged column and a plain modification
    // of the new path in the unstaged one.
    void parse_data()
    {
        QTest::addColumn<QString>("porcelain");
        QTest::addColumn<QStringList>("staged");
        QTest::addColumn<QStringList>("unstaged");
        // A table's staged column for a record the parser refuses.
        const QStringList refused{"refused"};

        QTest::newRow("empty output") << QString() << QStringList() << QStringList();
        QTest::newRow("staged change, path with spaces")
            << ordinary("M.", "dir/my  file.txt") << QStringList{"modified dir/my  file.txt"} << QStringList();
        QTest::newRow("both sides") << ordinary("MM", "a.txt") << QStringList{"modified a.txt"}
                                    << QStringList{"modified a.txt"};
        QTest::newRow("rename staged only")
            << rename("R.", "R100", "new name.txt", "old name.txt") << QStringList{"renamed new name.txt <- old name.txt"}
            << QStringList();
        QTest::newRow("rename with working-tree change")
            << rename("RM", "R087", "b.txt", "a.txt") << QStringList{"renamed b.txt <- a.txt"}
            << QStringList{"modified b.txt"};
        // A copy leaves its source in place, so the entry is a plain addition and carries no
        // original path.
        QTest::newRow("copy reads as added, its original left alone")
            << rename("C.", "C100", "copy.txt", "orig.txt") << QStringList{"added copy.txt"} << QStringList();
        // The tab is there but nothing follows it, so the original is present and empty. The next
        // row drops the tab itself, and that is refused.
        QTest::newRow("rename with empty original still counts")
            << rename("R.", "R100", "b.txt", "") << QStringList{"renamed b.txt <- "} << QStringList();
        QTest::newRow("rename without tab refused")
            << (QStringLiteral("2 R. ") + modes + objects + "R100 b.txt") << refused << QStringList();
        // A type change, T, is reported as modified. The two records also show that one input can
        // fill both sides.
        QTest::newRow("type change and deletion")
            << ordinary("T.", "link") + "\n" + ordinary(".D", "gone.txt") << QStringList{"modified link"}
            << QStringList{"deleted gone.txt"};
        QTest::newRow("added") << ordinary("A.", "new.txt") << QStringList{"added new.txt"} << QStringList();
        // An unmerged record has four modes and three ids, so its path starts after ten fields
        // instead of eight. It lands on the unstaged side whatever its two letters say.
        QTest::newRow("unmerged is a conflict, letters ignored")
            << QStringLiteral("u AA N... 100644 100644 100644 100644 "
                              "1111111111111111111111111111111111111111 2222222222222222222222222222222222222222 "
                              "3333333333333333333333333333333333333333 conflict file.txt")
            << QStringList() << QStringList{"conflicted conflict file.txt"};
        // The doubled backslashes put the literal text \303\251 in the input. The expected value
        // holds the same text with its quotes, so the parser does not decode quoted paths.
        QTest::newRow("untracked with quotes kept")
            << QStringLiteral("? plain.txt\n? \"caf\\303\\251.txt\"") << QStringList()
            << QStringList{"untracked plain.txt", "untracked \"caf\\303\\251.txt\""};
        QTest::newRow("untracked without a path refused") << QStringLiteral("? \n?") << refused << QStringList();
        QTest::newRow("headers and ignored files passed over")
            << QStringLiteral("# branch.oid abc\n# branch.head main\n! ignored.log\n\n") + ordinary(".M", "kept.txt") + "\n"
            << QStringList() << QStringList{"modified kept.txt"};
        // The first record is sound, yet the expected result has no entries: one short record
        // discards the whole answer and not just its own line.
        QTest::newRow("short ordinary record refused")
            << ordinary("M.", "a.txt") + QStringLiteral("\n1 M. N... 100644") << refused << QStringList();
        QTest::newRow("short unmerged record refused") << QStringLiteral("u UU N... 100644") << refused << QStringList();
        QTest::newRow("status of one letter refused")
            << QStringLiteral("1 M N... 100644 100644 100644 a b c") << refused << QStringList();
        QTest::newRow("a warning among the records refused")
            << ordinary("M.", "a.txt") + QStringLiteral("\nwarning: could not open directory 'locked/': Permission denied")
            << refused << QStringList();
        // Runs of blanks between fields count as one separator, but the double blank inside the
        // path must survive. Splitting the whole line on blanks and joining it again would lose
        // it.
        QTest::newRow("empty fields between spaces are not counted")
            << QStringLiteral("1  M.  N... 100644 100644 100644 1111 2222 path with  spaces") << QStringList{"modified path with  spaces"}
            << QStringList();
        // Untracked and changed files share the unstaged list in input order, so "m" comes before
        // "b" and nothing is sorted by name or kind.
        QTest::newRow("order kept across lines")
            << ordinary("M.", "z") + "\n" + ordinary("A.", "a") + "\n? m\n" + ordinary(".M", "b")
            << QStringList{"modified z", "added a"} << QStringList{"untracked m", "modified b"};
    }

    void parse()
    {
        QFETCH(QString, porcelain);
        QFETCH(QStringList, staged);
        QFETCH(QStringList, unstaged);
        const WorkingTreeStatus status = WorkingTreeStatusParser::parse(porcelain);
        // A refusal is checked by the start of its message, since the rest may differ from row to
        // row.
        if (status.failure) {
            QVERIFY2(status.failure->startsWith("git status printed a record Orlo does not understand"),
                     qPrintable(*status.failure));
            // Callers must not be handed half an answer, so both lists and the index ids have to
            // be empty beside a failure.
            QVERIFY(status.staged.isEmpty() && status.unstaged.isEmpty() && status.indexObjects.isEmpty());
            // Makes an unexpected refusal fail, because the row's staged column then holds
            // something else. The reverse case fails below, since describe() does not yield the
            // bare word "refused".
            QCOMPARE(QStringList{"refused"}, staged);
            return;
        }
        QCOMPARE(describe(status.staged, true), staged);
        QCOMPARE(describe(status.unstaged, false), unstaged);
    }

    void emptyOutputIsTheEmptyStatus() { QCOMPARE(WorkingTreeStatusParser::parse(QString()), WorkingTreeStatus::empty()); }

    // The NUL form: a rename's original is the record after it, a copy's
    // original too, though a copy names none; a warning that stuck to the
    // first record fails the read.
    void nulSeparated()
    {
        // rename() puts a tab before the original, so an empty original and chopped(1) leave a
        // record that ends with the new path, as the NUL form needs. QChar(0) is appended by
        // itself because a NUL inside a plain literal would end the string early.
        const QString records = ordinary("M.", "a.txt") + QChar(0) + rename("R.", "R100", "new.txt", "").chopped(1) + QChar(0)
            + "old.txt" + QChar(0) + rename("C.", "C100", "copy.txt", "").chopped(1) + QChar(0) + "a.txt" + QChar(0)
            + "? n.txt" + QChar(0);
        const WorkingTreeStatus status = WorkingTreeStatusParser::parseNul(records);
        QCOMPARE(status.failure, std::nullopt);
        QCOMPARE(describe(status.staged, true), (QStringList{"modified a.txt", "renamed new.txt <- old.txt", "added copy.txt"}));
        QCOMPARE(describe(status.unstaged, false), QStringList{"untracked n.txt"});
        // The warning ends in a newline and not a NUL, so it and the first record arrive as one
        // record, which cannot be read.
        const WorkingTreeStatus warned =
            WorkingTreeStatusParser::parseNul("warning: could not open directory 'locked/': Permission denied\n" + records);
        QVERIFY(warned.failure);
        QVERIFY(warned.staged.isEmpty());
    }

    // What the index holds of each staged path, and only of those.
    void indexObjectsOfStagedPaths()
    {
        // a.txt and c.txt have a staged change and b.txt has none, so b.txt must be missing from
        // the map. The rename is keyed by its new path, and old.txt does not appear.
        const WorkingTreeStatus status = WorkingTreeStatusParser::parse(ordinary("MM", "a.txt") + "\n" + ordinary(".M", "b.txt")
                                                                        + "\n" + rename("R.", "R100", "c.txt", "old.txt"));
        const QString index = QStringLiteral("2222222222222222222222222222222222222222");
        QCOMPARE(status.indexObjects, (QHash<QString, QString>{{"a.txt", index}, {"c.txt", index}}));
    }

    void idsDifferBySide()
    {
        // One path with changes on both sides gives two entries. The side is part of the id, so
        // the two stay apart where entries are looked up by id.
        const WorkingTreeStatus status = WorkingTreeStatusParser::parse(ordinary("MM", "a.txt"));
        QCOMPARE(status.staged.size(), 1);
        QCOMPARE(status.unstaged.size(), 1);
        QCOMPARE(status.staged.at(0).id(), QStringLiteral("staged:a.txt"));
        QCOMPARE(status.unstaged.at(0).id(), QStringLiteral("unstaged:a.txt"));
    }
};

QTEST_GUILESS_MAIN(WorkingTreeStatusParserTest)
#include "tst_WorkingTreeStatusParser.moc"
