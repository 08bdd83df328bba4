// The theme step's miniature over the desktop's own picture: GNOME's setting
// read through the real gsettings (its keyfile store in a private config
// folder), KDE Plasma's and Xfce's configuration files, pictures that are
// links, missing or no regular file; what the card's margins then show.

#include "Orlo/Onboarding/DesktopWallpaper.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "Orlo/Onboarding/ThemeStepCard.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <future>

using namespace orlo;

namespace {

using Settings = QList<QStringList>; // gsettings' "set" arguments, one list a key

// A desktop of the test's own: its config folder, gsettings' keyfile store
// in it, and the desktop's name.
struct Desktop {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    explicit Desktop(const QString& name)
    {
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), name);
    }
    QString config() const { return home.filePath(QStringLiteral("config")); }

    // Sets one GNOME key as a user would; empty when it took, else what gsettings said.
    QString set(const QStringList& arguments) const
    {
        QProcess gsettings;
        gsettings.setProcessEnvironment(environment);
        gsettings.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("set")} + arguments);
        if (!gsettings.waitForFinished(10000) || gsettings.exitCode() != 0)
            return QStringLiteral("gsettings set %1: %2 %3")
                .arg(arguments.join(' '), gsettings.errorString(), QString::fromUtf8(gsettings.readAllStandardError()));
        return {};
    }

    bool write(const QString& relative, const QByteArray& text) const
    {
        const QString path = config() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
};

// The card's colour in its left and top margins, where the window leaves the
// picture (or the ground) to show, as "left / top".
QString margins(WorkspacePreview& preview)
{
    const QImage drawn = preview.grab().toImage();
    const auto at = [&](double x, double y) {
        return drawn.pixelColor(int(x * WorkspacePreview::scale), int(y * WorkspacePreview::scale)).name();
    };
    return at(7, 200) + QStringLiteral(" / ") + at(200, 9);
}

QString both(const QColor& colour) { return colour.name() + QStringLiteral(" / ") + colour.name(); }

} // namespace

class DesktopWallpaperTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_pictures;
    OnboardingLook m_look;

    QString picture(const QString& name) const { return m_pictures.filePath(name); }
    QString uri(const QString& name) const { return QUrl::fromLocalFile(picture(name)).toString(); }
    QString ground() const { return both(OnboardingPalette::ground().resolved(m_look.dark())); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pictures.isValid());
        // One colour each, so a margin tells which picture is drawn.
        const auto make = [this](const QString& name, const QColor& colour, QSize size = QSize(64, 48)) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            QDir().mkpath(QFileInfo(picture(name)).path());
            return image.save(picture(name), nullptr, 100); // lossless: the colour stays exact
        };
        // GNOME's own pictures are WebP: its reader comes with the image
        // format plugins scripts/setup installs.
        QVERIFY2(make("adwaita-l.webp", QColor(220, 0, 0)), "no WebP writer: qt6-image-formats-plugins is missing");
        QVERIFY(make("adwaita-d.png", QColor(0, 0, 220)));
        QVERIFY(make("xfce.png", QColor(230, 230, 0), QSize(120, 60)));
        QVERIFY(make("other-screen.png", QColor(0, 200, 200)));
        // A Plasma wallpaper package: its largest picture is the one shown.
        QVERIFY(make("Next/contents/images/1920x1080.png", QColor(0, 180, 0), QSize(96, 54)));
        QVERIFY(make("Next/contents/images/640x480.png", QColor(200, 0, 200)));
        QVERIFY(QFile::link(picture("adwaita-l.webp"), picture("desktop-background")));
        QVERIFY(::mkfifo(QFile::encodeName(picture("fifo")).constData(), 0600) == 0);
    }

    // The application's own wiring: a preview asks for the process's
    // picture, read once off the main thread from the desktop the program
    // started on; a picture set later is not read again.
    void thePreviewShowsTheDesktopsPicture()
    {
        Desktop desktop(QStringLiteral("GNOME"));
        const QString set = desktop.set({"org.gnome.desktop.background", "picture-uri", uri("adwaita-l.webp")});
        QVERIFY2(set.isEmpty(), qPrintable(set));
        for (const char* name : {"XDG_CONFIG_HOME", "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP"})
            qputenv(name, desktop.environment.value(QString::fromLatin1(name)).toUtf8());
        WorkspacePreview preview(&m_look);
        preview.resize(preview.size());
        QTRY_VERIFY2_WITH_TIMEOUT(preview.wallpaper().has_value(), qPrintable(QStringLiteral("the card shows %1").arg(margins(preview))),
                                  15000);
        QCOMPARE(margins(preview), both(QColor(220, 0, 0)));
        const QString later = desktop.set({"org.gnome.desktop.background", "picture-uri", uri("adwaita-d.png")});
        QVERIFY2(later.isEmpty(), qPrintable(later));
        WorkspacePreview second(&m_look);
        QCOMPARE(margins(second), both(QColor(220, 0, 0)));
    }

    // Each desktop's setting, and pictures that cannot be shown.
    void eachDesktopsPicture_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("file"); // under the config folder
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected"); // the margins' colours; empty: the ground's
        const QString background = QStringLiteral("org.gnome.desktop.background");
        const QString interface = QStringLiteral("org.gnome.desktop.interface");
        QTest::newRow("GNOME, light: picture-uri") << "GNOME"
            << Settings{{background, "picture-uri", uri("adwaita-l.webp")}, {background, "picture-uri-dark", uri("adwaita-d.png")}}
            << QString() << QByteArray() << both(QColor(220, 0, 0));
        QTest::newRow("GNOME, prefer-dark: picture-uri-dark") << "ubuntu:GNOME"
            << Settings{{background, "picture-uri", uri("adwaita-l.webp")}, {background, "picture-uri-dark", uri("adwaita-d.png")},
                        {interface, "color-scheme", "prefer-dark"}}
            << QString() << QByteArray() << both(QColor(0, 0, 220));
        QTest::newRow("GNOME, prefer-dark without a dark picture") << "GNOME"
            << Settings{{background, "picture-uri", uri("adwaita-l.webp")}, {background, "picture-uri-dark", ""},
                        {interface, "color-scheme", "prefer-dark"}}
            << QString() << QByteArray() << both(QColor(220, 0, 0));
        QTest::newRow("GNOME, a path through a link") << "GNOME"
            << Settings{{background, "picture-uri", picture("desktop-background")}} << QString() << QByteArray()
            << both(QColor(220, 0, 0));
        QTest::newRow("GNOME, a missing file") << "GNOME" << Settings{{background, "picture-uri", uri("gone.png")}}
            << QString() << QByteArray() << QString();
        QTest::newRow("GNOME, a FIFO") << "GNOME" << Settings{{background, "picture-uri", uri("fifo")}} << QString()
            << QByteArray() << QString();
        QTest::newRow("GNOME, a web address") << "GNOME"
            << Settings{{background, "picture-uri", "http://127.0.0.1:9/adwaita-l.webp"}} << QString() << QByteArray() << QString();
        QTest::newRow("KDE, the first screen's package") << "KDE" << Settings{} << "plasma-org.kde.plasma.desktop-appletsrc"
            << QByteArray("[Containments][7]\nlastScreen=1\nwallpaperplugin=org.kde.image\n\n"
                          "[Containments][7][Wallpaper][org.kde.image][General]\nImage=file://"
                          + QFile::encodeName(picture("other-screen.png")) + "\n\n"
                          "[Containments][9]\nlastScreen=0\nwallpaperplugin=org.kde.image\n\n"
                          "[Containments][9][Wallpaper][org.kde.image][General]\nImage=file://"
                          + QFile::encodeName(picture("Next")) + "/\nPreviewImage=x\n")
            << both(QColor(0, 180, 0));
        QTest::newRow("KDE, a file") << "KDE" << Settings{} << "plasma-org.kde.plasma.desktop-appletsrc"
            << QByteArray("[Containments][1][Wallpaper][org.kde.image][General]\nImage=" + QFile::encodeName(picture("xfce.png")) + "\n")
            << both(QColor(230, 230, 0));
        QTest::newRow("KDE, none set") << "KDE" << Settings{} << "plasma-org.kde.plasma.desktop-appletsrc"
            << QByteArray("[Containments][1]\nlastScreen=0\n") << QString();
        QTest::newRow("XFCE") << "XFCE" << Settings{} << "xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-desktop\" version=\"1.0\">"
                          "<property name=\"backdrop\" type=\"empty\"><property name=\"screen0\" type=\"empty\">"
                          "<property name=\"monitorVirtual-1\" type=\"empty\"><property name=\"workspace0\" type=\"empty\">"
                          "<property name=\"image-style\" type=\"int\" value=\"5\"/>"
                          "<property name=\"last-image\" type=\"string\" value=\""
                          + QFile::encodeName(picture("xfce.png")) + "\"/></property></property></property></property></channel>")
            << both(QColor(230, 230, 0));
    }

    void eachDesktopsPicture()
    {
        QFETCH(QString, desktop);
        QFETCH(Settings, settings);
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        Desktop fixture(desktop);
        for (const QStringList& setting : settings) {
            const QString failed = fixture.set(setting);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        if (!file.isEmpty())
            QVERIFY(fixture.write(file, contents));
        // Off the main thread, as the application reads it.
        const std::optional<QString> location =
            std::async(std::launch::async, [&] { return DesktopWallpaper::location(fixture.environment); }).get();
        const std::optional<QImage> read =
            std::async(std::launch::async, [&] { return DesktopWallpaper::read(fixture.environment); }).get();
        QVERIFY2(read.has_value() == !expected.isEmpty(),
                 qPrintable(QStringLiteral("the settings name %1").arg(location.value_or(QStringLiteral("no picture")))));
        WorkspacePreview preview(&m_look);
        preview.setWallpaper(read);
        QCOMPARE(margins(preview), expected.isEmpty() ? ground() : expected);
    }
};

QTEST_MAIN(DesktopWallpaperTest)
#include "tst_DesktopWallpaper.moc"
