#include "OrloCore/Diagnostics/DiagnosticReport.h"

#include <QtTest>

using namespace orlo;

namespace {

class Facts : public DiagnosticContributor {
public:
    Facts(QString name, Result<QMap<QString, QString>> facts) : m_name(std::move(name)), m_facts(std::move(facts)) {}
    QString section() const override { return m_name; }
    Result<QMap<QString, QString>> redactedFacts() const override { return m_facts; }

private:
    QString m_name;
    Result<QMap<QString, QString>> m_facts;
};

DiagnosticContributorList list(std::initializer_list<std::shared_ptr<const DiagnosticContributor>> items)
{
    return DiagnosticContributorList(items);
}

} // namespace

class DiagnosticReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scrub_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("scrubbed");
        QTest::newRow("a home path") << "/home/ann/.config/x.log failed" << "<path> failed";
        QTest::newRow("root's home") << "/root/.orlo/skills" << "<path>";
        QTest::newRow("runtime folder") << "/run/user/1000/orlo/abc" << "<path>";
        QTest::newRow("var tmp before tmp") << "/var/tmp/x and /tmp/y" << "<path> and <path>";
        QTest::newRow("mac temporary folder") << "/private/var/folders/ab/cd/T/tmp1" << "<path>";
        QTest::newRow("inside a word") << "file:///home/ann/a.txt" << "file://<path>";
        QTest::newRow("a space ends a path") << "see /home/ann/My Folder/a" << "see <path> Folder/a";
        QTest::newRow("bare prefix at the end") << "saved in /tmp/" << "saved in <path>";
        QTest::newRow("the user's own home") << "/srv/people/ann/notes" << "<path>";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def" << "Authorization: <secret>";
        QTest::newRow("tracker token") << "token gho_16C7e42F292c6912E7710c838347Ae178B4a" << "token <secret>";
        QTest::newRow("fine-grained token") << "github_pat_11ABCDEFG0123456789_abcdef" << "<secret>";
        QTest::newRow("api key") << "ANTHROPIC_API_KEY=sk-ant-api03-abcdefgh" << "ANTHROPIC_API_KEY=<secret>";
        QTest::newRow("long hex") << "id 0123456789abcdef0123456789abcdef01" << "id <secret>";
        QTest::newRow("versions stay") << "2.1.346 (build 317)" << "2.1.346 (build 317)";
        QTest::newRow("lower-case and tilde stay") << "/users/x ~/y" << "/users/x ~/y";
    }
    void scrub()
    {
        QFETCH(QString, value);
        QFETCH(QString, scrubbed);
        QCOMPARE(DiagnosticRedactor::scrub(value, QStringLiteral("/srv/people/ann")), scrubbed);
    }

    void forbiddenSubstrings()
    {
        const QStringList forbidden = DiagnosticRedactor::forbiddenSubstrings(QStringLiteral("/home/ann"));
        QVERIFY(forbidden.contains(QStringLiteral("/home/")) && forbidden.contains(QStringLiteral("/tmp/")));
        QCOMPARE(forbidden.last(), QStringLiteral("ann"));
        QCOMPARE(DiagnosticRedactor::forbiddenSubstrings(QStringLiteral("/")), DiagnosticRedactor::scrubbedPrefixes());
    }

    void assembledAndRendered()
    {
        const auto report = DiagnosticAssembler::assemble(
            list({std::make_shared<Facts>(QStringLiteral("Empty"), QMap<QString, QString>{}),
                  std::make_shared<Facts>(QStringLiteral("App"),
                                          QMap<QString, QString>{{"windows", "2"}, {"attention", "on"}, {"/home/key", "/home/ann/x"}}),
                  std::make_shared<Facts>(QStringLiteral("Shell"), Result<QMap<QString, QString>>::failure(
                                                                       QStringLiteral("cannot read /home/ann/.orlo")))}),
            QStringLiteral("/home/ann"));
        QCOMPARE(report.sections.size(), 3);
        QCOMPARE(report.rendered(),
                 QStringLiteral("# Orlo diagnostic report\n\n"
                                "Assembled locally. Contains no file paths, branch names,\n"
                                "account names, secrets or transcript contents.\n\n"
                                "## App\n/home/key: <path>\nattention: on\nwindows: 2\n\n"
                                "## Shell\nunavailable: cannot read <path>\n"));
        QCOMPARE(DiagnosticReport{}.rendered(),
                 QStringLiteral("# Orlo diagnostic report\n\nAssembled locally. Contains no file paths, branch names,\n"
                                "account names, secrets or transcript contents.\n\n(no sections)"));
    }

    void coreCountsOnlyWhenCounted()
    {
        QCOMPARE(*CoreDiagnostics(12).redactedFacts(), (QMap<QString, QString>{{"sessions.indexed", "12"}}));
        QVERIFY(CoreDiagnostics().redactedFacts()->isEmpty());
    }
};

QTEST_GUILESS_MAIN(DiagnosticReportTest)
#include "tst_DiagnosticReport.moc"
