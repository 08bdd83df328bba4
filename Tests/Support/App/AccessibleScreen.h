#pragma once

// For tests of the real application on an X display: what its windows show,
// read as a screen reader reads them (the desktop's accessibility service,
// AT-SPI, on a session bus of the test's own), with where each thing stands on
// the screen, so a test finds a button or a message by its words and clicks it
// with xdotool as a user would. Popups (menus) are not read: a test opens
// them with a click and takes their items with the keyboard.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

#include <unistd.h>

namespace orlo::test {

// One thing shown on the screen: a window, a label, a button, a field, a row.
struct Accessible {
    QString window; // the name of the window it is in
    QString role; // "push button", "label", "text", "list item", ...
    QString name; // a label's or button's words, a window's title
    QString description; // a tool button's tooltip
    QString text; // what a field holds
    QRect extents; // on the screen

    // Its words, whichever of name, description and text holds them.
    QString words() const { return QStringList{name, description, text}.join(QLatin1Char('\n')); }
    QPoint centre() const { return extents.center(); }
};

// A session bus of the test's own whose only service is the accessibility
// bus's launcher, so the application started with environment() publishes
// its widgets there and nothing else of the desktop is started. The launcher
// and the buses it starts end with this bus.
class AccessibleScreen {
public:
    // An application run as another user reads its screen to a bus of that
    // user's (the accessibility bus takes only its own user's and root's
    // connections): `owner` runs the buses, and the test, as root, reads them.
    struct Owner {
        uid_t uid;
        gid_t gid;
    };

    explicit AccessibleScreen(const QString& folder, std::optional<Owner> owner = std::nullopt)
    {
        QDir().mkpath(folder + QStringLiteral("/services"));
        QDir().mkpath(folder + QStringLiteral("/run"));
        QFile::setPermissions(folder + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile service(folder + QStringLiteral("/services/org.a11y.Bus.service"));
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!service.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
            return;
        service.write("[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n");
        service.close();
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                    "<servicedir>%1/services</servicedir>"
                                    "<policy context=\"default\"><allow user=\"root\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(folder)
                         .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/run"));
        m_daemon.setProcessEnvironment(environment);
        const QStringList daemon = {QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + config.fileName(),
                                    QStringLiteral("--nofork"), QStringLiteral("--print-address")};
        if (owner) {
            for (const QString& made : {folder, folder + QStringLiteral("/services"), folder + QStringLiteral("/run"),
                                        service.fileName(), config.fileName()}) {
                if (::chown(QFile::encodeName(made).constData(), owner->uid, owner->gid) != 0)
                    return;
            }
            m_daemon.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(owner->uid),
                                                                  QStringLiteral("--regid=%1").arg(owner->gid),
                                                                  QStringLiteral("--clear-groups"), QStringLiteral("--")}
                                                          + daemon);
        } else {
            m_daemon.start(daemon.first(), daemon.mid(1));
        }
        if (!m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("orlo-test-") + QUuid::createUuid().toString(QUuid::Id128);
        QDBusConnection session = QDBusConnection::connectToBus(m_address, m_name + QStringLiteral("-session"));
        // Assistive technology is on: applications publish their widgets.
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        if (session.call(enable, QDBus::Block, 10000).type() == QDBusMessage::ErrorMessage)
            return;
        const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                                                  QDBus::Block, 10000);
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
            return;
        m_bus = QDBusConnection::connectToBus(address.arguments().first().toString(), m_name);
        m_up = m_bus.isConnected();
    }
    ~AccessibleScreen()
    {
        QDBusConnection::disconnectFromBus(m_name);
        QDBusConnection::disconnectFromBus(m_name + QStringLiteral("-session"));
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    bool isUp() const { return m_up; }

    // The application's environment with this bus as its desktop's.
    void addTo(QProcessEnvironment& environment) const
    {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    // Everything shown in the windows named `window` (every window when
    // empty), in the order a screen reader reads it.
    QList<Accessible> shown(const QString& window = {}) const
    {
        QList<Accessible> found;
        for (const auto& [bus, path] : children(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"))) {
            for (const auto& [owner, top] : children(bus, path)) {
                const QString title = property(owner, top, QStringLiteral("Name")).toString();
                if (window.isEmpty() || title == window)
                    walk(owner, top, title, 0, found);
            }
        }
        return found;
    }

    // The first thing shown whose words hold `words` (and of that role, when given).
    std::optional<Accessible> find(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        for (const Accessible& each : shown(window)) {
            if ((role.isEmpty() || each.role == role) && each.words().contains(words))
                return each;
        }
        return std::nullopt;
    }

    // Every word shown in the windows named `window`, one thing a line: what a
    // failing wait prints.
    QString describe(const QString& window = {}) const
    {
        QStringList lines;

        for (const Accessible& each : shown(window)) {
            const QString words = QStringList{each.name, each.description, each.text}.join(QLatin1Char(' ')).simplified();
            if (!words.isEmpty())
                lines.append(QStringLiteral("[%1] %2 at %3,%4 %5x%6: %7")
                                 .arg(each.window, each.role)
                                 .arg(each.extents.x())
                                 .arg(each.extents.y())
                                 .arg(each.extents.width())
                                 .arg(each.extents.height())
                                 .arg(words.left(200)));
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    QDBusMessage call(const QString& bus, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(bus, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    QVariant property(const QString& bus, const QString& path, const QString& name) const
    {
        const QDBusMessage reply = call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

    QList<std::pair<QString, QString>> children(const QString& bus, const QString& path) const
    {
        QList<std::pair<QString, QString>> found;
        const QDBusMessage reply = call(bus, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString owner;
            QDBusObjectPath child;
            list.beginStructure();
            list >> owner >> child;
            list.endStructure();
            found.append({owner, child.path()});
        }
        list.endArray();
        return found;
    }

    // Whether the thing is on the screen (its SHOWING state).
    bool showing(const QString& bus, const QString& path) const
    {
        const QDBusMessage reply = call(bus, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        QList<uint> states;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list >> states;
        constexpr uint showingState = 25;
        return !states.isEmpty() && (states.first() & (1u << showingState));
    }

    void walk(const QString& bus, const QString& path, const QString& window, int depth, QList<Accessible>& found) const
    {
        if (depth > 40 || !showing(bus, path))
            return;
        Accessible each;
        each.window = window;
        each.name = property(bus, path, QStringLiteral("Name")).toString();
        each.description = property(bus, path, QStringLiteral("Description")).toString();
        const QDBusMessage role = call(bus, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        each.role = role.arguments().value(0).toString();
        if (each.role == QLatin1String("text") || each.role == QLatin1String("entry") || each.role == QLatin1String("paragraph")) {
            const QDBusMessage text = call(bus, path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
            each.text = text.arguments().value(0).toString();
        }
        const QDBusMessage extents =
            call(bus, path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(0)});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            const QDBusArgument box = extents.arguments().first().value<QDBusArgument>();
            int x = 0, y = 0, width = 0, height = 0;
            box.beginStructure();
            box >> x >> y >> width >> height;
            box.endStructure();
            each.extents = QRect(x, y, width, height);
        }
        found.append(each);
        for (const auto& [owner, child] : children(bus, path))
            walk(owner, child, window, depth + 1, found);
    }

    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QDBusConnection m_bus{QString()};
    bool m_up = false;
};

} // namespace orlo::test
