/*
 * Checks path helpers that work on strings: trimming trailing slashes, splitting off the last
 * component, containment and joining. Slots ending in _data fill a table, and Qt Test runs the
 * slot of the same name without that ending once per row. Column names and types therefore have to
 * match the QFETCH calls. One components row pins three functions against the same input.
 */
#include "OrloCore/Foundation/PathComponents.h"

#include <QtTest>

using namespace orlo;

class PathComponentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void components_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("parent");
        QTest::newRow("plain") << "/a/b" << "/a/b" << "b" << "/a";
        QTest::newRow("trailing slashes") << "/a/b//" << "/a/b" << "b" << "/a";
        QTest::newRow("top level") << "/a" << "/a" << "a" << "/";
        QTest::newRow("root") << "/" << "/" << "/" << "/";
        QTest::newRow("slashes only") << "///" << "/" << "/" << "/";
        // A bare name has no parent to give, so deletingLast yields an empty string here, not "/"
        // as it does for "/a".
        QTest::newRow("relative") << "a" << "a" << "a" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
    }

    void components()
    {
        QFETCH(QString, path);
        QFETCH(QString, trimmed);
        QFETCH(QString, last);
        QFETCH(QString, parent);
        QCOMPARE(PathComponents::withoutTrailingSlashes(path), trimmed);
        QCOMPARE(PathComponents::last(path), last);
        QCOMPARE(PathComponents::deletingLast(path), parent);
    }

    void containment_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("below");
        QTest::newRow("same") << "/a/b" << "/a/b" << true;
        QTest::newRow("below") << "/a/b/c" << "/a/b" << true;
        QTest::newRow("folder with slash") << "/a/b/c" << "/a/b/" << true;
        // "/a/bc" begins with the characters of "/a/b", so a bare prefix comparison would accept
        // it. A match has to stop at a component boundary.
        QTest::newRow("longer name is not below") << "/a/bc" << "/a/b" << false;
        QTest::newRow("above") << "/a" << "/a/b" << false;
        QTest::newRow("everything is below root") << "/x" << "/" << true;
    }

    void containment()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, below);
        QCOMPARE(PathComponents::isSameOrBelow(path, folder), below);
    }

    void joining()
    {
        QCOMPARE(PathComponents::joined(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
        // A slash the folder already ends with is not doubled.
        QCOMPARE(PathComponents::joined(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
        QCOMPARE(PathComponents::withTrailingSlash(QStringLiteral("/a/")), QStringLiteral("/a/"));
    }
};

QTEST_GUILESS_MAIN(PathComponentsTest)
#include "tst_PathComponents.moc"
