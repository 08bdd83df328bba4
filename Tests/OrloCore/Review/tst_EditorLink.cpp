#include "OrloCore/Review/EditorLink.h"

#include <QTest>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<orlo::EditorLink>)

class EditorLinkTest : public QObject {
    Q_OBJECT

private slots:
    void writes();
    void roundTrips_data();
    void roundTrips();
    void reads_data();
    void reads();
};

void EditorLinkTest::writes()
{
    QCOMPARE(EditorLink::href({"/a b/c.txt", 12}), QString("orlo://open?path=%2Fa%20b%2Fc.txt&line=12"));
    QCOMPARE(EditorLink::href({"A-z_0.9~", std::nullopt}), QString("orlo://open?path=A-z_0.9~"));
    QCOMPARE(EditorLink::href({"\u00e9", -3}), QString("orlo://open?path=%C3%A9&line=-3"));
}

void EditorLinkTest::roundTrips_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/src/main.cpp";
    // A literal %20 has to come back as %20, not as a space, so href must escape the percent sign
    // as well.
    QTest::newRow("query characters") << "/x/a?b&c=d#e+f%20g";
    QTest::newRow("non-ASCII and spaces") << "/Users/me/Документы/caf\u00e9 notes.md";
    QTest::newRow("emoji") << "/tmp/\U0001F600.txt";
}

void EditorLinkTest::roundTrips()
{
    QFETCH(QString, path);
    for (const auto line : {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(42)}) {
        const EditorLink link{path, line};
        QCOMPARE(EditorLink::parse(QUrl(EditorLink::href(link))), std::optional<EditorLink>(link));
    }
}

void EditorLinkTest::reads_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<EditorLink>>("expected");
    const std::optional<EditorLink> none;
    auto link = [](const QString& path, std::optional<qint64> line) { return std::optional<EditorLink>({path, line}); };
    QTest::newRow("no line") << "orlo://open?path=%2Fa" << link("/a", std::nullopt);
    QTest::newRow("empty line") << "orlo://open?path=%2Fa&line=" << link("/a", std::nullopt);
    QTest::newRow("letters in line") << "orlo://open?path=%2Fa&line=12a" << link("/a", std::nullopt);
    QTest::newRow("minus three") << "orlo://open?path=%2Fa&line=-3" << link("/a", -3);
    QTest::newRow("plus seven") << "orlo://open?path=%2Fa&line=+7" << link("/a", 7);
    // Twenty nines exceed the qint64 maximum of 9223372036854775807, so the line is dropped and
    // the path survives.
    QTest::newRow("line beyond 64 bits") << "orlo://open?path=%2Fa&line=99999999999999999999" << link("/a", std::nullopt);
    QTest::newRow("first path counts") << "orlo://open?path=%2Ffirst&path=%2Fsecond&x=1" << link("/first", std::nullopt);
    QTest::newRow("other scheme") << "https://open?path=%2Fa" << none;
    QTest::newRow("other host") << "orlo://close?path=%2Fa" << none;
    // Without a path there is nothing to open, so even a good line doesn't save the link.
    QTest::newRow("empty path") << "orlo://open?path=&line=3" << none;
    QTest::newRow("missing path") << "orlo://open?line=3" << none;
}

void EditorLinkTest::reads()
{
    QFETCH(QString, url);
    QFETCH(std::optional<EditorLink>, expected);
    QCOMPARE(EditorLink::parse(QUrl(url)), expected);
}

QTEST_GUILESS_MAIN(EditorLinkTest)
#include "tst_EditorLink.moc"
