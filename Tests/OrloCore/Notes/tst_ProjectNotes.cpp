#include "OrloCore/Config/ProjectConfigTree.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloCore/Notes/ProjectNotesCache.h"

#include "Support/GitFixture.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using namespace orlo;
using orlo::test::GitFixture;

Q_DECLARE_METATYPE(std::function<void(const QString&)>)

namespace {

const QDateTime morning(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC);

ProjectNoteDraft draft(const QString& title, const QString& body = "Body", const QStringList& tags = {})
{
    return {title, tags, body, std::nullopt};
}

QStringList titles(const QList<ProjectNote>& notes)
{
    QStringList result;
    for (const ProjectNote& note : notes)
        result.append(note.title);
    return result;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString error(ProjectNoteError value) { return description(value); }

} // namespace

class ProjectNotesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void missingFolderIsEmptyUntilANoteIsCreated();
    void sameDayTitlesGetNumberedNames();
    void slug_data();
    void slug();
    void listSkipsWhatIsNotANote();
    void listOrdersNewestFirstThenByTitle();
    void searchNeedsEveryWord();
    void cachedSearchFollowsTheFolder();
    void updateRewritesTheSameFile();
    void updateCutShortLeavesAWholeNote();
    void updateAndRemoveStayInsideTheFolder_data();
    void updateAndRemoveStayInsideTheFolder();
    void linksLeavingTheProjectAreRefused_data();
    void linksLeavingTheProjectAreRefused();
    void linkInsideTheProjectIsFollowed();
    void failuresOfTheFileSystemAreReported();
    void leftoversOfAKilledSaveAreRemovedWhenRead_data();
    void leftoversOfAKilledSaveAreRemovedWhenRead();
    void notesKeepTheirLineEndsAndBody();
    void handWrittenFrontMatterIsKept();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_project;
    QString m_outside;
    QString notesFolder() const { return m_project + "/docs/notes"; }
};

void ProjectNotesTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_project = m_root->path() + "/project";
    m_outside = m_root->path() + "/outside";
    QDir().mkpath(m_project);
    QDir().mkpath(m_outside);
}

void ProjectNotesTest::missingFolderIsEmptyUntilANoteIsCreated()
{
    QCOMPARE(*ProjectNotes::list(m_project), QList<ProjectNote>{});
    QCOMPARE(*ProjectNotes::search("anything", m_project), QList<ProjectNote>{});
    QVERIFY(!QFileInfo::exists(m_project + "/docs"));

    ProjectNoteDraft withTags = draft("  Release checklist \n", "\n- tag the build\n", {" Ops", "ops", "", "release"});
    withTags.sourceSessionId = "s-1";
    const auto created = ProjectNotes::create(withTags, m_project, morning);
    QVERIFY2(created.ok(), qPrintable(created.reason()));
    QCOMPARE(created->path, notesFolder() + "/2026-03-05-release-checklist.md");
    QCOMPARE(created->title, QStringLiteral("Release checklist"));
    QCOMPARE(created->tags, (QStringList{"Ops", "release"}));
    QCOMPARE(created->body, withTags.body);
    QCOMPARE(created->sourceSessionId, QStringLiteral("s-1"));
    QCOMPARE(entries(notesFolder()), QStringList{"2026-03-05-release-checklist.md"});

    ProjectNote read = *created;
    read.body = "- tag the build";
    QCOMPARE(*ProjectNotes::list(m_project), QList<ProjectNote>{read});
    QCOMPARE(ProjectNotes::create(draft(" \n "), m_project, morning)->title, QStringLiteral("Untitled note"));
}

void ProjectNotesTest::sameDayTitlesGetNumberedNames()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(ProjectNotes::create(draft("Plan", QString::number(i)), m_project, morning.addSecs(i * 60)).ok());
    // 23:30 in a zone west of UTC is already the next day in the name.
    const QDateTime lateWest(QDate(2026, 3, 5), QTime(23, 30), QTimeZone(-5 * 3600));
    QVERIFY(ProjectNotes::create(draft("Plan"), m_project, lateWest).ok());
    QCOMPARE(entries(notesFolder()),
             (QStringList{"2026-03-05-plan-2.md", "2026-03-05-plan-3.md", "2026-03-05-plan.md", "2026-03-06-plan.md"}));
    QCOMPARE(ProjectNoteMarkdown::parse(QString::fromUtf8(test::readFile(notesFolder() + "/2026-03-05-plan.md")), "x")->body,
             QStringLiteral("0"));
}

void ProjectNotesTest::slug_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accents") << "Crème brûlée" << "creme-brulee";
    QTest::newRow("punctuation runs") << "Q3 plan -- draft (rev 2)!" << "q3-plan-draft-rev-2";
    QTest::newRow("only punctuation") << "?!--" << "note";
    QTest::newRow("only spaces") << "   " << "note";
    QTest::newRow("non-Latin letters") << "東京 メモ" << "note";
    QTest::newRow("path characters") << "../x" << "x";
}

void ProjectNotesTest::slug()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(ProjectNotes::slug(title), expected);
}

void ProjectNotesTest::listSkipsWhatIsNotANote()
{
    const QString valid = "---\ntitle: Kept\ncreated: 2026-03-05T09:30:00Z\n---\n\nBody\n";
    test::writeFile(notesFolder() + "/kept.md", valid.toUtf8());
    test::writeFile(notesFolder() + "/long.MARKDOWN", QString(valid).replace("Kept", "Long").toUtf8());
    test::writeFile(notesFolder() + "/notes.txt", valid.toUtf8());
    test::writeFile(notesFolder() + "/.hidden.md", valid.toUtf8());
    test::writeFile(notesFolder() + "/nested/inner.md", valid.toUtf8());
    test::writeFile(notesFolder() + "/broken.md", "no front matter");
    test::writeFile(notesFolder() + "/latin1.md", QString(valid).replace("Kept", "Caf\u00e9").toLatin1());
    test::writeFile(m_project + "/elsewhere.md", QString(valid).replace("Kept", "Linked").toUtf8());
    QVERIFY(QFile::link(m_project + "/elsewhere.md", notesFolder() + "/linked.md"));

    // The size limit: exactly 1 MiB is a note, one byte more is not.
    QByteArray exact = QString(valid).replace("Kept", "Exact").toUtf8();
    exact += QByteArray(1048576 - exact.size(), 'x');
    test::writeFile(notesFolder() + "/exact.md", exact);
    test::writeFile(notesFolder() + "/over.md", QString(valid).replace("Kept", "Over").toUtf8() + QByteArray(1048576, 'x'));

    QCOMPARE(titles(*ProjectNotes::list(m_project)), (QStringList{"Exact", "Kept", "Long"}));
}

void ProjectNotesTest::listOrdersNewestFirstThenByTitle()
{
    QVERIFY(ProjectNotes::create(draft("Note 10"), m_project, morning).ok());
    QVERIFY(ProjectNotes::create(draft("note 2"), m_project, morning).ok());
    QVERIFY(ProjectNotes::create(draft("Older"), m_project, morning.addDays(-1)).ok());
    QVERIFY(ProjectNotes::create(draft("Alpha"), m_project, morning).ok());
    QVERIFY(ProjectNotes::create(draft("Newest"), m_project, morning.addSecs(1)).ok());
    QCOMPARE(titles(*ProjectNotes::list(m_project)), (QStringList{"Newest", "Alpha", "note 2", "Note 10", "Older"}));
}

void ProjectNotesTest::searchNeedsEveryWord()
{
    QVERIFY(ProjectNotes::create(draft("Release", "Deploy on Friday", {"staging"}), m_project, morning).ok());
    QVERIFY(ProjectNotes::create(draft("Deploy notes", "Production only"), m_project, morning.addSecs(1)).ok());
    QCOMPARE(titles(*ProjectNotes::search("deploy   Staging", m_project)), QStringList{"Release"});
    QCOMPARE(titles(*ProjectNotes::search("DEPLOY", m_project)), (QStringList{"Deploy notes", "Release"}));
    QCOMPARE(titles(*ProjectNotes::search(" \n\t", m_project)), (QStringList{"Deploy notes", "Release"}));
    QCOMPARE(titles(*ProjectNotes::search("deploy kubernetes", m_project)), QStringList{});
}

// The cache answers as the store does, and sees every change on disk:
// an edit of the same size, a removal, a new file, a file broken by hand.
void ProjectNotesTest::cachedSearchFollowsTheFolder()
{
    ProjectNotesCache cache;
    QCOMPARE(*cache.search("", m_project), QList<ProjectNote>{});
    const ProjectNote release = *ProjectNotes::create(draft("Release", "Deploy on Friday", {"staging"}), m_project, morning);
    QVERIFY(ProjectNotes::create(draft("Deploy notes", "Production only"), m_project, morning.addSecs(1)).ok());
    for (const QString query : {"", "deploy   Staging", "DEPLOY", "deploy kubernetes"})
        QCOMPARE(*cache.search(query, m_project), *ProjectNotes::search(query, m_project));

    ProjectNote edited = release;
    edited.body = "Deploy on Monday";
    QVERIFY(ProjectNotes::update(edited, m_project).ok());
    QCOMPARE(titles(*cache.search("monday", m_project)), QStringList{"Release"});
    test::writeFile(release.path, "broken by hand");
    QCOMPARE(titles(*cache.search("", m_project)), QStringList{"Deploy notes"});
    QVERIFY(ProjectNotes::create(draft("Later"), m_project, morning.addSecs(2)).ok());
    QVERIFY(QFile::remove(release.path));
    QCOMPARE(titles(*cache.search("", m_project)), (QStringList{"Later", "Deploy notes"}));
    QCOMPARE(cache.search("", m_root->path() + "/nowhere").reason(), error(ProjectNoteError::invalidProject));
}

void ProjectNotesTest::updateRewritesTheSameFile()
{
    ProjectNote note = *ProjectNotes::create(draft("First title"), m_project, morning);
    const QString path = note.path;
    note.title = "  Second title ";
    note.tags = {"a", "A", " b "};
    QVERIFY(ProjectNotes::update(note, m_project).ok());
    const auto listed = *ProjectNotes::list(m_project);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().path, path);
    QCOMPARE(listed.first().title, QStringLiteral("Second title"));
    QCOMPARE(listed.first().tags, (QStringList{"a", "b"}));

    const QByteArray before = test::readFile(path);
    note.title = "   ";
    QCOMPARE(ProjectNotes::update(note, m_project).reason(), error(ProjectNoteError::invalidDocument));
    QCOMPARE(test::readFile(path), before);

    // A note file in a subfolder is not listed, but may be edited and removed.
    ProjectNote nested = listed.first();
    nested.path = notesFolder() + "/archive/old.md";
    test::writeFile(nested.path, before);
    QVERIFY(ProjectNotes::update(nested, m_project).ok());
    QVERIFY(ProjectNotes::remove(nested, m_project).ok());
    QVERIFY(!QFileInfo::exists(nested.path));
    QVERIFY(ProjectNotes::remove(listed.first(), m_project).ok());
    QCOMPARE(entries(notesFolder()), QStringList{"archive"});
}

void ProjectNotesTest::updateCutShortLeavesAWholeNote()
{
    // Large bodies, so that a write takes long enough to be cut in the middle.
    const QString first = QString(400000, 'a');
    const QString second = QString(600000, 'b');
    ProjectNote note = *ProjectNotes::create(draft("Crash", first), m_project, morning);
    for (int round = 0; round < 12; ++round) {
        int written = 0;
        QVERIFY(test::killMidWay(
            [&] {
                note.body = written++ % 2 ? first : second;
                return ProjectNotes::update(note, m_project).ok();
            },
            std::chrono::microseconds(1000 + round * 1500)));
        const auto notes = *ProjectNotes::list(m_project);
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes.first().body == first || notes.first().body == second);
    }
}

void ProjectNotesTest::updateAndRemoveStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("outside the folder") << "docs/other.md";
    QTest::newRow("climbing out with ..") << "docs/notes/../x.md";
    QTest::newRow("a text file inside") << "docs/notes/plain.txt";
    QTest::newRow("a deleted note") << "docs/notes/gone.md";
    QTest::newRow("a link from inside to outside the project") << "docs/notes/escape.md";
}

void ProjectNotesTest::updateAndRemoveStayInsideTheFolder()
{
    QFETCH(QString, relativePath);
    const QString contents = "---\ntitle: T\ncreated: 2026-03-05T09:30:00Z\n---\n\nkeep me\n";
    test::writeFile(m_project + "/docs/other.md", contents.toUtf8());
    test::writeFile(m_project + "/docs/x.md", contents.toUtf8());
    test::writeFile(notesFolder() + "/plain.txt", contents.toUtf8());
    test::writeFile(m_outside + "/target.md", contents.toUtf8());
    QVERIFY(QFile::link(m_outside + "/target.md", notesFolder() + "/escape.md"));

    ProjectNote note = *ProjectNoteMarkdown::parse(contents, m_project + "/" + relativePath);
    note.body = "overwritten";
    QCOMPARE(ProjectNotes::update(note, m_project).reason(), error(ProjectNoteError::noteOutsideDirectory));
    QCOMPARE(ProjectNotes::remove(note, m_project).reason(), error(ProjectNoteError::noteOutsideDirectory));
    for (const QString& path : {m_project + "/docs/other.md", m_project + "/docs/x.md", notesFolder() + "/plain.txt", m_outside + "/target.md"})
        QCOMPARE(test::readFile(path), contents.toUtf8());
}

void ProjectNotesTest::linksLeavingTheProjectAreRefused_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::newRow("docs") << "docs" << "";
    QTest::newRow("docs/notes") << "docs/notes" << "";
    QTest::newRow("docs, dangling") << "docs" << "/missing";
    QTest::newRow("docs/notes, relative and dangling") << "docs/notes" << "../../outside/new";
    QTest::newRow("docs through a link inside pointing out") << "docs" << "../project/inner";
}

void ProjectNotesTest::linksLeavingTheProjectAreRefused()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    const QString note = "---\ntitle: Outside\ncreated: 2026-03-05T09:30:00Z\n---\n\nsecret\n";
    test::writeFile(m_outside + "/notes/outside.md", note.toUtf8());
    test::writeFile(m_outside + "/outside.md", note.toUtf8());
    QDir().mkpath(m_project + "/docs");
    QString destination = target.isEmpty() ? m_outside : target;
    if (destination == "/missing")
        destination = m_outside + "/missing";
    if (target == "../project/inner")
        QVERIFY(QFile::link(m_outside, m_project + "/inner"));
    QDir(m_project).rmdir(link);
    QVERIFY(QFile::link(destination, m_project + "/" + link));

    const QString escapes = error(ProjectNoteError::notesDirectoryEscapesProject);
    QCOMPARE(ProjectNotes::list(m_project).reason(), escapes);
    QCOMPARE(ProjectNotes::search("secret", m_project).reason(), escapes);
    QCOMPARE(ProjectNotes::create(draft("New"), m_project, morning).reason(), escapes);
    ProjectNote outside = *ProjectNoteMarkdown::parse(note, m_project + "/" + link + "/outside.md");
    QCOMPARE(ProjectNotes::update(outside, m_project).reason(), escapes);
    QCOMPARE(ProjectNotes::remove(outside, m_project).reason(), escapes);
    QCOMPARE(entries(m_outside), (QStringList{"notes", "outside.md"}));
    QCOMPARE(entries(m_outside + "/notes"), QStringList{"outside.md"});
    QCOMPARE(test::readFile(m_outside + "/outside.md"), note.toUtf8());
}

void ProjectNotesTest::linkInsideTheProjectIsFollowed()
{
    QDir().mkpath(m_project + "/documentation");
    QVERIFY(QFile::link("documentation", m_project + "/docs"));
    const auto created = ProjectNotes::create(draft("Inside"), m_project, morning);
    QVERIFY2(created.ok(), qPrintable(created.reason()));
    QCOMPARE(created->path, m_project + "/documentation/notes/2026-03-05-inside.md");
    QCOMPARE(titles(*ProjectNotes::list(m_project)), QStringList{"Inside"});
    // A project reached through a link is the project itself.
    QVERIFY(QFile::link(m_project, m_root->path() + "/alias"));
    QCOMPARE(titles(*ProjectNotes::list(m_root->path() + "/alias")), QStringList{"Inside"});
}

void ProjectNotesTest::failuresOfTheFileSystemAreReported()
{
    const QString invalid = error(ProjectNoteError::invalidProject);
    QCOMPARE(ProjectNotes::list(m_root->path() + "/nowhere").reason(), invalid);
    QCOMPARE(ProjectNotes::list("").reason(), invalid);
    test::writeFile(m_root->path() + "/file", "x");
    QCOMPARE(ProjectNotes::create(draft("x"), m_root->path() + "/file", morning).reason(), invalid);

    // A title longer than a file name may be: the write fails, no note.
    const auto tooLong = ProjectNotes::create(draft(QString(300, 'a')), m_project, morning);
    QVERIFY(!tooLong.ok());
    QVERIFY(!tooLong.reason().isEmpty());
    QCOMPARE(entries(notesFolder()), QStringList{});
}

QTEST_GUILESS_MAIN(ProjectNotesTest)
#include "tst_ProjectNotes.moc"

// A save killed before its rename leaves its temporary beside the note, where
// git shows it; every read of the folder (the agents' notes tools, the notes
// pane's cached search, the project page's Files outline) removes Orlo's own
// leftovers (a minute old: a save under way is younger) and nothing else.
void ProjectNotesTest::leftoversOfAKilledSaveAreRemovedWhenRead_data()
{
    QTest::addColumn<std::function<void(const QString&)>>("read");
    QTest::newRow("notes list") << std::function<void(const QString&)>([](const QString& repo) {
        QCOMPARE(titles(*ProjectNotes::list(repo)), QStringList{"Runbook"});
    });
    QTest::newRow("cached search") << std::function<void(const QString&)>([](const QString& repo) {
        ProjectNotesCache cache;
        QCOMPARE(titles(*cache.search("", repo)), QStringList{"Runbook"});
    });
    QTest::newRow("files outline") << std::function<void(const QString&)>([](const QString& repo) {
        QVERIFY(!ProjectConfigTree::read(repo, std::nullopt).sections.isEmpty());
    });
}

void ProjectNotesTest::leftoversOfAKilledSaveAreRemovedWhenRead()
{
    QFETCH(std::function<void(const QString&)>, read);
    GitFixture git;
    const QString repo = git.createRepository("site");
    QVERIFY(!repo.isEmpty());
    const ProjectNote note = *ProjectNotes::create(draft("Runbook"), repo, morning);
    QVERIFY(GitFixture::commitAll(repo, "notes"));
    const QString folder = repo + "/docs/notes";
    const QString name = QFileInfo(note.path).fileName();
    const QStringList old{name + ".tmp-3k9x2hq1", ".tmp-1zq8m4"};
    const QStringList kept{name + ".tmp-young1", "plan.tmp-backup.txt"};
    for (const QString& file : old + kept)
        test::writeFile(folder + "/" + file, "half a note");
    for (const QString& file : old + QStringList{"plan.tmp-backup.txt"}) {
        QFile leftover(folder + "/" + file);
        QVERIFY(leftover.open(QIODevice::ReadWrite));
        QVERIFY(leftover.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime));
    }
    QCOMPARE(GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"}).split('\n', Qt::SkipEmptyParts).size(), 4);

    read(repo);
    QStringList left = entries(folder);
    QCOMPARE(left, (QStringList{name, name + ".tmp-young1", "plan.tmp-backup.txt"}));
    const QString status = GitFixture::gitOutput(repo, {"status", "--porcelain", "--untracked-files=all"});
    QVERIFY2(!status.contains("3k9x2hq1") && !status.contains("1zq8m4"), qPrintable(status));
}

// A note written with "\r\n" line ends is listed and searched by every
// reader; a rewrite keeps those line ends, a new body's lines included.
void ProjectNotesTest::notesKeepTheirLineEndsAndBody()
{
    QDir().mkpath(notesFolder());
    const QByteArray text = "---\r\ntitle: Windows box\r\ncreated: 2026-03-05T09:30:00Z\r\ntags: [ops]\r\n---\r\n\r\n"
                            "    indented code\r\nlast line  \r\n";
    test::writeFile(notesFolder() + "/w.md", text);
    QCOMPARE(titles(*ProjectNotes::list(m_project)), QStringList{"Windows box"});
    QCOMPARE(titles(*ProjectNotes::search("box ops", m_project)), QStringList{"Windows box"});
    ProjectNotesCache cache;
    QCOMPARE(titles(*cache.search("indented", m_project)), QStringList{"Windows box"});
    const ProjectNote read = ProjectNotes::list(m_project)->first();
    QCOMPARE(read.body, QStringLiteral("    indented code\nlast line  "));
    QCOMPARE(read.tags, QStringList{"ops"});

    ProjectNote edited = read;
    QVERIFY(ProjectNotes::update(edited, m_project, read).ok());
    QCOMPARE(test::readFile(notesFolder() + "/w.md"), text);
    edited.body = "one\ntwo";
    QVERIFY(ProjectNotes::update(edited, m_project, read).ok());
    QCOMPARE(test::readFile(notesFolder() + "/w.md"),
             QByteArray("---\r\ntitle: Windows box\r\ncreated: 2026-03-05T09:30:00Z\r\ntags: [ops]\r\n---\r\n\r\none\r\ntwo\r\n"));
}

// A front matter written by hand (comments, a block list of tags, other
// lists) keeps every line through a rewrite; only changed keys are written anew.
void ProjectNotesTest::handWrittenFrontMatterIsKept()
{
    QDir().mkpath(notesFolder());
    const QString text = "---\n# reviewed monthly\ntitle: Runbook\ncreated: 2026-03-05T09:30:00Z\ntags:\n- infra\n  - \"on call\"\n"
                         "aliases: [rb]\nsee:\n  - ops.md\nsource_session: abc\n---\n\nBody.\n";
    test::writeFile(notesFolder() + "/r.md", text.toUtf8());
    const ProjectNote read = ProjectNotes::list(m_project)->first();
    QCOMPARE(read.tags, (QStringList{"infra", "on call"}));
    QCOMPARE(read.extraFrontMatter.value("aliases"), QString("[rb]"));

    struct Case {
        const char* name;
        std::function<void(ProjectNote&)> edit;
        QString expected;
    };
    const QList<Case> cases{
        {"nothing changed", [](ProjectNote&) {}, text},
        {"body", [](ProjectNote& n) { n.body = "New body."; }, QString(text).replace("Body.", "New body.")},
        {"tags", [](ProjectNote& n) { n.tags = {"infra"}; },
         QString(text).replace("tags:\n- infra\n  - \"on call\"\n", "tags: [\"infra\"]\n")},
        {"tags removed, source removed", [](ProjectNote& n) { n.tags.clear(); n.sourceSessionId.reset(); },
         QString(text).replace("tags:\n- infra\n  - \"on call\"\n", "").replace("source_session: abc\n", "")},
    };
    for (const Case& c : cases) {
        ProjectNote edited = read;
        c.edit(edited);
        test::writeFile(notesFolder() + "/r.md", text.toUtf8());
        QVERIFY2(ProjectNotes::update(edited, m_project, read).ok(), c.name);
        QCOMPARE(QString::fromUtf8(test::readFile(notesFolder() + "/r.md")), c.expected);
    }
    // A key the file did not have goes before the closing line.
    ProjectNote fresh = *ProjectNotes::create(draft("Plain"), m_project, morning);
    const ProjectNote plain = *ProjectNotes::readNote(notesFolder(), QFileInfo(fresh.path).fileName());
    ProjectNote sourced = plain;
    sourced.sourceSessionId = "s1";
    QVERIFY(ProjectNotes::update(sourced, m_project, plain).ok());
    QVERIFY(test::readFile(fresh.path).contains("\nsource_session: \"s1\"\n---\n"));
}
