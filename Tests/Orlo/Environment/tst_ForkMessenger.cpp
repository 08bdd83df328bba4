/*
 * Drives a ForkMessenger through four recording callbacks and checks what it posts, which unread
 * messages it marks and which settlements it accepts. Each test sets the live panels and unread
 * messages the callbacks return, calls the messenger directly, then compares the recorded lists.
 * No panel, process or event loop is involved, so the order of calls in a test is the whole
 * scenario.
 */
#include "Orlo/Environment/ForkMessenger.h"

#include <QTest>

using namespace orlo;

namespace {

Panel child(const QString& id, std::optional<QString> parent)
{
    Panel panel;
    panel.id = id;
    panel.kind = PanelKind::agent;
    panel.parentPanelId = std::move(parent);
    return panel;
}

// The recipient is fixed to "child", the panel whose exit the tests report; a null sender stands
// for a message no panel sent.
PanelMessage unread(const QString& id, std::optional<QString> sender)
{
    PanelMessage message;
    message.id = id;
    message.senderPanelId = std::move(sender);
    message.recipientPanelId = QStringLiteral("child");
    return message;
}

} // namespace

class ForkMessengerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees a request
    // settled by an earlier one, though all use the id "r1".
    void init()
    {
        m_posted.clear();
        m_marked.clear();
        m_live = {QStringLiteral("parent"), QStringLiteral("peer-a"), QStringLiteral("peer-b")};
        m_unread.clear();
        // The callbacks read the members when called, so a test can still fill m_unread after the
        // messenger is built.
        m_messenger = std::make_unique<ForkMessenger>(ForkMessenger::Services{
            [this](const PanelMessageDraft& draft) {
                // A failed check returns from this lambda only: the draft is not recorded and the
                // test runs on.
                QVERIFY(draft.kind == PanelMessage::Kind::orlo && !draft.senderPanelId);
                m_posted.append(draft.recipientPanelId + QStringLiteral(": ") + draft.body);
            },
            [this](const QString& id) { return m_live.contains(id); },
            [this](const QString&) { return m_unread; },
            [this](const QStringList& ids) { m_marked += ids; }});
    }

    void aReportAtCloseReplacesTheExitNotice()
    {
        MemoryCheckpoint checkpoint;
        checkpoint.title = QStringLiteral("Parser");
        checkpoint.status = QStringLiteral("done");
        checkpoint.next = QStringLiteral("not part of the report");
        m_messenger->closed(child("child", "parent"), checkpoint, true);
        // The report filed by closed() uses up this one exit notice, so the list still holds a
        // single entry; a second gone() for the same panel posts again.
        m_messenger->gone(QStringLiteral("child"), QStringLiteral("parent"));
        QCOMPARE(m_posted, QStringList{"parent: Fork panel child closed: Parser\nStatus: done"});

        // Gone without a report (the panel stays open): the exit notice.
        m_messenger->gone(QStringLiteral("child"), QStringLiteral("parent"));
        QCOMPARE(m_posted.last(), QStringLiteral("parent: Fork panel child exited without filing a report."));
        // Declining while no close waits sends nothing.
        m_messenger->closedEmpty(child("child", "parent"), false);
        QCOMPARE(m_posted.size(), 2);
    }

    void unreadMessagesAreReportedToLiveSenders()
    {
        // Of five messages, m1 to m3 have live senders. "gone" is not in m_live and m5 has no
        // sender, so both are neither answered nor marked.
        m_unread = {unread("m1", "peer-a"), unread("m2", "peer-b"), unread("m3", "peer-a"), unread("m4", "gone"),
                    unread("m5", std::nullopt)};
        // With no parent given there is no exit notice, so the three posts are all replies to
        // senders.
        m_messenger->gone(QStringLiteral("child"), std::nullopt);
        QCOMPARE(m_posted.size(), 3);
        QCOMPARE(m_posted.first(), QStringLiteral("peer-a: Panel child exited before it read your message m1."));
        QCOMPARE(m_marked, (QStringList{"m1", "m2", "m3"}));
    }

    void aRequestSettlesOnce_data()
    {
        using S = ForkMessenger::Settlement;
        QTest::addColumn<QList<int>>("steps"); // -1 confirm, else a settlement
        QTest::addColumn<QList<bool>>("accepted");
        QTest::newRow("report after confirm") << QList<int>{-1, int(S::reported)} << QList<bool>{true};
        // Once confirmed, a request refuses a decline but still takes one report.
        QTest::newRow("decline after confirm") << QList<int>{-1, int(S::declined)} << QList<bool>{false};
        QTest::newRow("second report") << QList<int>{int(S::reported), int(S::reported)} << QList<bool>{true, false};
        QTest::newRow("failure after a report") << QList<int>{-1, int(S::reported), int(S::reported)}
                                                << QList<bool>{true, false};
    }

    void aRequestSettlesOnce()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QList<bool>, accepted);
        ForkRequest request;
        request.id = QStringLiteral("r1");
        request.parentPanelId = QStringLiteral("parent");
        // Only settle() yields an answer, so a row with steps {-1, reported, reported} expects two
        // entries, not three.
        QList<bool> answers;
        for (int step : steps) {
            if (step < 0)
                m_messenger->confirmed(request);
            else
                answers.append(m_messenger->settle(request, ForkMessenger::Settlement(step)));
        }
        QCOMPARE(answers, accepted);
    }

private:
    std::unique_ptr<ForkMessenger> m_messenger;
    QStringList m_posted;
    QStringList m_marked;
    QSet<QString> m_live;
    QList<PanelMessage> m_unread;
};

QTEST_GUILESS_MAIN(ForkMessengerTest)
#include "tst_ForkMessenger.moc"
