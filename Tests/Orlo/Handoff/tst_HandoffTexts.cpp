// What the user reads around closing and quitting: the quit and removal
// warnings, the hand-off toasts and the close menu's rows.

#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/Handoff/PanelCloseMenu.h"
#include "Orlo/Handoff/QuitWarning.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Support/KeyboardLayouts.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;
using Coordinator = HandoffCloseCoordinator;
using Kept = std::optional<Coordinator::Kept>;


namespace {

// Pins the wording shown when agents are still working at quit or removal, when a handoff ends,
// and when a panel's close menu opens. Warnings are built from a list of candidates, toasts from a
// title and an optional outcome, and menus from two flags; the toast and menu tests also build the
// widgets and check what they display. Tests that compare chords must set the keyboard layout
// first, since chord text is derived from it. This helper makes one agent candidate per title,
// using the title for both of the first two fields.
QList<NotesAtRisk::Candidate> candidates(const QStringList& titles)
{
    QList<NotesAtRisk::Candidate> result;
    for (const QString& title : titles)
        result.append({title, title, PanelKind::agent, true, std::nullopt});
    return result;
}

// Chords named as on a U.S. keyboard.
void useUsLayout()
{
    ChordText::setLayout(test::borrowed(StaticKeyboardLayoutSource::usQWERTY()));
}

} // namespace

class HandoffTextsTest : public QObject {
    Q_OBJECT

private slots:
    void warnings_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("quit");
        QTest::addColumn<QString>("removal");
        // One candidate takes the singular wording throughout: "That agent", "it would have
        // written". The next row has the same sentences in the plural, with one bullet per title
        // in the order given.
        QTest::newRow("one") << QStringList{"Parser"}
                             << QStringLiteral("\u2022 Parser\n\nThat agent is still working. Orlo can give it a moment to "
                                               "write a handoff note first \u2014 the one thing that cannot be recovered "
                                               "once the process is gone \u2014 and will wait up to 45 seconds.\n\n"
                                               "Transcripts are kept either way.")
                             << QStringLiteral("\u2022 Parser\n\nThat agent is still working. Removing this closes it "
                                               "without the handoff note it would have written, and that note cannot be "
                                               "recovered.\n\nIts projects and panels are removed from Orlo. Sessions "
                                               "already on disk are kept.");
        QTest::newRow("two") << QStringList{"A", "B"}
                             << QStringLiteral("\u2022 A\n\u2022 B\n\nThose agents are still working. Orlo can give them "
                                               "a moment to write a handoff note first \u2014 the one thing that cannot "
                                               "be recovered once the process is gone \u2014 and will wait up to 45 "
                                               "seconds.\n\nTranscripts are kept either way.")
                             << QStringLiteral("\u2022 A\n\u2022 B\n\nThose agents are still working. Removing this closes "
                                               "them without the handoff note they would have written, and that note "
                                               "cannot be recovered.\n\nIts projects and panels are removed from Orlo. "
                                               "Sessions already on disk are kept.");
        // With no agent at work the removal text loses its bullets and the note warning, leaving
        // only the closing paragraph. The empty quit column tells the test not to ask for a quit
        // message.
        QTest::newRow("none, removal only")
            << QStringList{} << QString()
            << QStringLiteral("Its projects and panels are removed from Orlo. Sessions already on disk are kept.");
    }
    void warnings()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, quit);
        QFETCH(QString, removal);
        if (!quit.isEmpty())
            QCOMPARE(QuitWarning::message(candidates(titles)), quit);
        QCOMPARE(RemovalWarning::message(candidates(titles)), removal);
    }

    void toasts()
    {
        struct Case {
            QString title;
            // Unset while the note is still being written; otherwise it holds one of Nothing,
            // Unanswered or Saved.
            Kept kept;
            QString name;
            QString label;
        };
        // A title is trimmed before use, so "  Parser" with a trailing tab reads as Parser. A
        // blank one falls back to the outcome: the headline while writing or unanswered, the
        // summary once saved. The spoken label is that name, a full stop, then headline and
        // detail, which is why a fallback headline is heard twice. A next step of only white space
        // drops the "Next:" part.
        const QList<Case> cases{
            {"", Kept{}, "Writing the handoff",
             "Writing the handoff. Writing the handoff \u2014 asking what this session worked out."},
            {"  Parser\t", Kept{Coordinator::Nothing{}}, "Parser",
             "Parser. Nothing worth saving \u2014 this session had nothing to hand over."},
            {"   ", Kept{Coordinator::Unanswered{}}, "No handoff written",
             "No handoff written. No handoff written \u2014 Orlo will rebuild it from the transcript."},
            {"Parser", Kept{Coordinator::Saved{"Lexer done", "  ship it \n"}}, "Parser",
             "Parser. Saved: Lexer done. Next: ship it"},
            {"", Kept{Coordinator::Saved{"Lexer done", " \n"}}, "Lexer done", "Lexer done. Saved: Lexer done."},
        };
        for (const Case& c : cases) {
            QCOMPARE(HandoffToast::panelName(c.title, c.kept), c.name);
            QCOMPARE(HandoffToast::accessibilityText(c.title, c.kept), c.label);
            HandoffToast toast(c.title, c.kept);
            QCOMPARE(toast.accessibleName(), c.label);
            // Collects the text of every label in the toast, at whatever depth, so the check
            // doesn't depend on the layout.
            QStringList shown;
            for (const QLabel* text : toast.findChildren<QLabel*>())
                shown << text->text();
            QVERIFY2(shown.contains(c.name), qPrintable(shown.join(" | ")));
            // Only a saved outcome has a summary to take a next line from, and the first test
            // keeps an unset outcome from being dereferenced. The case with a blank next step
            // comes through here too, so its line must also be on show.
            if (c.kept && std::holds_alternative<Coordinator::Saved>(*c.kept))
                QVERIFY(shown.contains(HandoffToast::nextLine(std::get<Coordinator::Saved>(*c.kept).summary)));
        }
    }

    void closeMenus_data()
    {
        QTest::addColumn<bool>("canRemove");
        QTest::addColumn<bool>("isAgent");
        QTest::addColumn<QStringList>("titles");
        // The number of separator lines expected in the popup: one when "Remove from view" heads
        // the menu, otherwise none.
        QTest::addColumn<int>("rules");
        QTest::newRow("agent, removable") << true << true
                                          << QStringList{"Remove from view", "Close with a memory note", "Close without a note"}
                                          << 1;
        QTest::newRow("agent") << false << true << QStringList{"Close with a memory note", "Close without a note"} << 0;
        QTest::newRow("shell, removable") << true << false << QStringList{"Remove from view", "Close panel"} << 1;
        QTest::newRow("shell") << false << false << QStringList{"Close panel"} << 0;
    }
    void closeMenus()
    {
        QFETCH(bool, canRemove);
        QFETCH(bool, isAgent);
        QFETCH(QStringList, titles);
        QFETCH(int, rules);
        // Has to come before the menu is built, because each row carries its chord as finished
        // text.
        useUsLayout();
        const PanelCloseMenu menu(canRemove, isAgent);
        QStringList got;
        for (const PanelCloseMenu::Row& row : menu.rows) {
            got << row.title;
            // Removing from view is the one row that isn't destructive; every way of closing is
            // marked so, including a shell's single row.
            QCOMPARE(row.isDestructive, row.action != PanelCloseMenu::Action::removeFromView);
        }
        QCOMPARE(got, titles);
        // When removal is offered it takes row 0, which pushes the first closing row to index 1.
        const PanelCloseMenu::Row& close = menu.rows[canRemove ? 1 : 0];
        // A shell's "Close panel" carries the same action and chord as an agent's close with a
        // note; only the wording differs.
        QCOMPARE(close.action, PanelCloseMenu::Action::closeWithNote);
        QCOMPARE(close.chord, QStringLiteral("Ctrl+Shift+K"));
        if (!isAgent)
            QCOMPARE(close.detail, QStringLiteral("Stops it and retires its worktree"));

        // Picking a row closes the popup first, then hands on its action.
        QList<PanelCloseMenu::Action> picked;
        // The check inside the handler runs at the moment the action is delivered, so it sees
        // whether the popup is already hidden. If it fails it leaves only the lambda, before the
        // action is recorded, and the comparison at the end then fails as well.
        PanelCloseButton button([menu] { return menu; }, [&](PanelCloseMenu::Action action) {
            QVERIFY(!button.popup() || !button.popup()->isVisible());
            picked << action;
        });
        button.show();
        button.click();
        QVERIFY(button.popup() && button.popup()->isVisible());
        int drawnRules = 0;
        // QLabel is itself a QFrame, so the search also finds other widgets; the shape test keeps
        // only horizontal lines, and looking at direct children leaves out anything nested inside
        // a row.
        for (const QFrame* frame : button.popup()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
            drawnRules += frame->frameShape() == QFrame::HLine;
        QCOMPARE(drawnRules, rules);
        const QList<QPushButton*> rows = button.popup()->findChildren<QPushButton*>("closeRow");
        QCOMPARE(rows.size(), titles.size());
        // The last row is a closing row in all four cases: without a note for an agent, "Close
        // panel" for a shell. Comparing with a list of one action also proves that a click
        // delivers it exactly once.
        rows.last()->click();
        QCOMPARE(picked, QList<PanelCloseMenu::Action>{menu.rows.last().action});
    }

    void chordsFollowTheInventory()
    {
        useUsLayout();
        QCOMPARE(PanelCloseMenu::chord(ShortcutID::removeFromView), QStringLiteral("Ctrl+Shift+Alt+K"));
        QCOMPARE(PanelCloseMenu::chord(ShortcutID::closePanelWithoutHandoff), QStringLiteral("Ctrl+Shift+L"));
        // An id that is not in the inventory gives an empty string rather than an error, so a row
        // can be built without a chord.
        QCOMPARE(PanelCloseMenu::chord(ShortcutID("no-such-shortcut")), QString());
        // A binding that is not a single character shows no chord.
        QCOMPARE(PanelCloseMenu::chord(ShortcutID::panelByNumber), QString());
        // Menus compare by value, and a difference in canRemove alone is enough to make them
        // unequal.
        QVERIFY(PanelCloseMenu(true, true) != PanelCloseMenu(false, true));
    }
};

QTEST_MAIN(HandoffTextsTest)
#include "tst_HandoffTexts.moc"
