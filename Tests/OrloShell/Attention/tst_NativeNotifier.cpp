#include "OrloShell/Attention/NativeNotifier.h"

#include "Support/Shell/NotificationServer.h"
#include "Support/Shell/PrivateBus.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace orlo;

namespace {

InboxAlert alert(const QString& id, InboxRow::Kind kind, const QString& body, std::optional<QString> session)
{
    return InboxAlert{id, QStringLiteral("App \u2014 feat"), body, QStringLiteral("/r/app\u0001feat"), kind, session,
                      InboxAlert::Channel::native, std::nullopt, QString()};
}

// Warnings of the notifier's log category while it exists.
class NotifierLog {
public:
    NotifierLog() { m_previous = qInstallMessageHandler(&NotifierLog::handle); }
    ~NotifierLog() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, "com.tovin.orlo.notifications") == 0)
            lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class NativeNotifierTest : public QObject {
    Q_OBJECT

private slots:
    // Shown with the kind's action and no sound; shown again in place; opened
    // to the alert's session; withdrawn, including while its Notify is under way.
    void deliversReplacesOpensAndWithdraws()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        NotificationServer server(bus.connect(QStringLiteral("server")), {QStringLiteral("actions")});
        QVERIFY(server.isRegistered());
        QStringList jumps;
        NativeNotifier notifier([&](const InboxAlert& alert) { jumps.append(alert.sessionId.value_or(QString())); },
                                bus.connect(QStringLiteral("client")));
        QSignalSpy delivered(&notifier, &NativeNotifier::delivered);

        notifier.deliver(alert(QStringLiteral("blocked\u0001s1"), InboxRow::Kind::blocked, QStringLiteral("Allow?"),
                               QStringLiteral("s1")));
        notifier.deliver(alert(QStringLiteral("awaitingReview\u0001/r/app\u0001feat"), InboxRow::Kind::awaitingReview,
                               QStringLiteral("Work is waiting"), std::nullopt));
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(server.shown.size(), 2);
        const NotificationServer::Shown first = server.shown.value(1);
        QCOMPARE(first.summary, QStringLiteral("App \u2014 feat"));
        QCOMPARE(first.body, QStringLiteral("Allow?"));
        QCOMPARE(first.actions, (QStringList{"default", "Jump to agent", "open", "Jump to agent"}));
        QCOMPARE(first.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        // Named and drawn as the desktop's entry for Orlo.
        QCOMPARE(first.appName, QStringLiteral("Orlo"));
        QCOMPARE(first.appIcon, QStringLiteral("orlo"));
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("orlo"));
        QCOMPARE(server.shown.value(2).actions.at(1), QStringLiteral("Open review"));

        // The same id again replaces the one shown.
        notifier.deliver(alert(QStringLiteral("blocked\u0001s1"), InboxRow::Kind::blocked, QStringLiteral("Allow now?"),
                               QStringLiteral("s1")));
        QTRY_COMPARE(delivered.size(), 3);
        QCOMPARE(server.shown.size(), 2);
        QCOMPARE(server.shown.value(1).replacesId, 1u);
        QCOMPARE(server.shown.value(1).body, QStringLiteral("Allow now?"));

        // The body's click and the action both jump; an alert without a session
        // jumps with an empty id.
        server.invoke(1, QStringLiteral("open"));
        server.invoke(2, QStringLiteral("default"));
        QTRY_COMPARE(jumps, (QStringList{"s1", ""}));
        QTRY_VERIFY(notifier.shownIds().isEmpty());

        // Withdrawn after the desktop closed it, or never shown: nothing is sent.
        server.calls.clear();
        notifier.withdraw({QStringLiteral("blocked\u0001s1"), QStringLiteral("never")});
        // Withdrawn while its Notify is under way: closed once the answer comes.
        notifier.deliver(alert(QStringLiteral("errored\u0001s2"), InboxRow::Kind::errored, QStringLiteral("Failed"),
                               QStringLiteral("s2")));
        notifier.withdraw({QStringLiteral("errored\u0001s2")});
        QTRY_COMPARE(server.calls, (QStringList{"notify 3", "close 3"}));
        QTRY_VERIFY(server.shown.isEmpty());
        QVERIFY(notifier.shownIds().isEmpty());
    }

    // Names, branches and projects may hold the markup's own characters.
    void escapesTheBodyOnlyForMarkupServers_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("markup") << QStringList{"actions", "body-markup"}
                                << QStringLiteral("a&amp;b &lt;feat/x&gt; &amp;lt;");
        QTest::newRow("plain") << QStringList{"actions"} << QStringLiteral("a&b <feat/x> &lt;");
    }
    void escapesTheBodyOnlyForMarkupServers()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        PrivateBus bus;
        NotificationServer server(bus.connect(QStringLiteral("server")), capabilities);
        NativeNotifier notifier({}, bus.connect(QStringLiteral("client")));
        notifier.deliver(alert(QStringLiteral("summary"), InboxRow::Kind::blocked, QStringLiteral("a&b <feat/x> &lt;"),
                               std::nullopt));
        QTRY_COMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown.begin()->body, body);
        QCOMPARE(server.shown.begin()->summary, QStringLiteral("App \u2014 feat"));
    }

    // Without a server alerts are dropped with one log line; a server that
    // comes later is found.
    void withoutAServer()
    {
        PrivateBus bus;
        NotifierLog log;
        NotifierLog::lines().clear();
        NativeNotifier notifier({}, bus.connect(QStringLiteral("client")));
        std::optional<bool> authorized;
        notifier.requestAuthorization([&](bool answer) { authorized = answer; });
        QVERIFY(!authorized); // never answered inside the call
        notifier.deliver(alert(QStringLiteral("a"), InboxRow::Kind::blocked, QStringLiteral("x"), std::nullopt));
        QTRY_COMPARE(authorized, std::optional(false));
        // The alert asks the bus again; a question asked meanwhile is answered
        // after it, so once it is, the alert has been dropped.
        notifier.deliver(alert(QStringLiteral("b"), InboxRow::Kind::blocked, QStringLiteral("x"), std::nullopt));
        std::optional<bool> again;
        notifier.requestAuthorization([&](bool answer) { again = answer; });
        QTRY_COMPARE(again, std::optional(false));
        QCOMPARE(NotifierLog::lines().size(), 1);
        QVERIFY(NotifierLog::lines().first().contains(QStringLiteral("no notification server")));
        QVERIFY(notifier.shownIds().isEmpty());

        NotificationServer server(bus.connect(QStringLiteral("server")), {});
        notifier.requestAuthorization([&](bool answer) { authorized = answer; });
        QTRY_COMPARE(authorized, std::optional(true));
        notifier.deliver(alert(QStringLiteral("c"), InboxRow::Kind::blocked, QStringLiteral("x"), std::nullopt));
        QTRY_COMPARE(notifier.shownIds(), QStringList{QStringLiteral("c")});
        QCOMPARE(server.shown.size(), 1);
    }

    // A server that appears while the bus is being asked is found: the
    // answer to a question asked before it came is not taken as the answer to
    // the ones asked after, and the alert waiting meanwhile is shown.
    void aServerAppearingWhileAsked()
    {
        PrivateBus bus;
        NativeNotifier notifier({}, bus.connect(QStringLiteral("client")));
        notifier.deliver(alert(QStringLiteral("a"), InboxRow::Kind::blocked, QStringLiteral("x"), std::nullopt));
        NotificationServer server(bus.connect(QStringLiteral("server")), {});
        QVERIFY(server.isRegistered());
        std::optional<bool> authorized;
        notifier.requestAuthorization([&](bool answer) { authorized = answer; });
        QTRY_COMPARE(authorized, std::optional(true));
        QTRY_COMPARE(notifier.shownIds(), QStringList{QStringLiteral("a")});
        QCOMPARE(server.shown.size(), 1);
    }

    // Only the notification server's own signals count: another client on the
    // bus cannot open alerts in the user's name.
    void ignoresSignalsFromOthers()
    {
        PrivateBus bus;
        NotificationServer server(bus.connect(QStringLiteral("server")), {});
        QStringList jumps;
        NativeNotifier notifier([&](const InboxAlert& alert) { jumps.append(alert.sessionId.value_or(QString())); },
                                bus.connect(QStringLiteral("client")));
        notifier.deliver(alert(QStringLiteral("a"), InboxRow::Kind::blocked, QStringLiteral("x"), QStringLiteral("s1")));
        QTRY_COMPARE(server.shown.size(), 1);
        QDBusConnection intruder = bus.connect(QStringLiteral("intruder"));
        QDBusMessage spoof = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("ActionInvoked"));
        spoof << 1u << QStringLiteral("open");
        QVERIFY(intruder.send(spoof));
        QTest::qWait(300);
        QVERIFY(jumps.isEmpty());
        server.invoke(1, QStringLiteral("open"));
        QTRY_COMPARE(jumps, QStringList{QStringLiteral("s1")});
    }
};

QTEST_GUILESS_MAIN(NativeNotifierTest)
#include "tst_NativeNotifier.moc"
