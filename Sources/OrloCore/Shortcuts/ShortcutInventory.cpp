/*
 * Holds the application's table of shortcuts: what each is called, how it is explained, which
 * chord triggers it and where it applies. build() writes the table as compact rows, group()
 * converts each batch into ShortcutEntry values stamped with their group, and all() keeps the
 * finished list for the life of the program. entry() searches that same list, so the pointers it
 * returns stay valid. The bindings are stored as declared; fitting them to a keyboard layout is
 * left to ShortcutBinding::resolve().
 */
#include "OrloCore/Shortcuts/ShortcutInventory.h"

namespace orlo {

// Each identifier string repeats its constant's name, and each constant has exactly one row in
// build(). Keep them unique, because entry() returns the first match and a second row with the
// same identifier would never be found through it.
const ShortcutID ShortcutID::nextPanel{QStringLiteral("nextPanel")};
const ShortcutID ShortcutID::nextPage{QStringLiteral("nextPage")};
const ShortcutID ShortcutID::nextPageBrackets{QStringLiteral("nextPageBrackets")};
const ShortcutID ShortcutID::focusPaneHorizontal{QStringLiteral("focusPaneHorizontal")};
const ShortcutID ShortcutID::focusPaneVertical{QStringLiteral("focusPaneVertical")};
const ShortcutID ShortcutID::home{QStringLiteral("home")};
const ShortcutID ShortcutID::searchSessions{QStringLiteral("searchSessions")};
const ShortcutID ShortcutID::newPanel{QStringLiteral("newPanel")};
const ShortcutID ShortcutID::newAgent{QStringLiteral("newAgent")};
const ShortcutID ShortcutID::newAgentInWorktree{QStringLiteral("newAgentInWorktree")};
const ShortcutID ShortcutID::newWindow{QStringLiteral("newWindow")};
const ShortcutID ShortcutID::addSelectionToNext{QStringLiteral("addSelectionToNext")};
const ShortcutID ShortcutID::recordSelectionAsNote{QStringLiteral("recordSelectionAsNote")};
const ShortcutID ShortcutID::closePanel{QStringLiteral("closePanel")};
const ShortcutID ShortcutID::closePanelWithoutHandoff{QStringLiteral("closePanelWithoutHandoff")};
const ShortcutID ShortcutID::removeFromView{QStringLiteral("removeFromView")};
const ShortcutID ShortcutID::toggleMode{QStringLiteral("toggleMode")};
const ShortcutID ShortcutID::toggleSidebar{QStringLiteral("toggleSidebar")};
const ShortcutID ShortcutID::biggerText{QStringLiteral("biggerText")};
const ShortcutID ShortcutID::smallerText{QStringLiteral("smallerText")};
const ShortcutID ShortcutID::actualSize{QStringLiteral("actualSize")};
const ShortcutID ShortcutID::find{QStringLiteral("find")};
const ShortcutID ShortcutID::findNext{QStringLiteral("findNext")};
const ShortcutID ShortcutID::panelByNumber{QStringLiteral("panelByNumber")};
const ShortcutID ShortcutID::spaceByNumber{QStringLiteral("spaceByNumber")};
const ShortcutID ShortcutID::skyView{QStringLiteral("skyView")};
const ShortcutID ShortcutID::breakOverlay{QStringLiteral("breakOverlay")};
const ShortcutID ShortcutID::dictation{QStringLiteral("dictation")};
const ShortcutID ShortcutID::openFileLink{QStringLiteral("openFileLink")};
const ShortcutID ShortcutID::pageBack{QStringLiteral("pageBack")};
const ShortcutID ShortcutID::pageForward{QStringLiteral("pageForward")};
const ShortcutID ShortcutID::pageReload{QStringLiteral("pageReload")};
const ShortcutID ShortcutID::keyMap{QStringLiteral("keyMap")};
const ShortcutID ShortcutID::settings{QStringLiteral("settings")};
const ShortcutID ShortcutID::rebuildAndRestart{QStringLiteral("rebuildAndRestart")};

// The switch has no default, so compilers that check enum coverage can point out a group without a
// heading. A value outside the enum falls through to an empty string.
QString title(ShortcutGroup group)
{
    switch (group) {
    case ShortcutGroup::moveAround: return QStringLiteral("Move around");
    case ShortcutGroup::startSomething: return QStringLiteral("Start something");
    case ShortcutGroup::stopSomething: return QStringLiteral("Stop something");
    case ShortcutGroup::changeTheView: return QStringLiteral("Change the view");
    case ShortcutGroup::findInAPage: return QStringLiteral("Find in a page");
    case ShortcutGroup::jumpByNumber: return QStringLiteral("Jump by number");
    case ShortcutGroup::nowhereInAMenu: return QStringLiteral("Nowhere in a menu");
    case ShortcutGroup::orloItself: return QStringLiteral("Orlo itself");
    }
    return {};
}

// Written out by hand in the same order in which build() appends its batches. A new group needs a
// place here, a heading in title() and a batch in build(); nothing ties the three together.
QList<ShortcutGroup> allShortcutGroups()
{
    return {ShortcutGroup::moveAround,    ShortcutGroup::startSomething, ShortcutGroup::stopSomething,
            ShortcutGroup::changeTheView, ShortcutGroup::findInAPage,    ShortcutGroup::jumpByNumber,
            ShortcutGroup::nowhereInAMenu, ShortcutGroup::orloItself};
}

namespace {

using B = ShortcutBinding;
using M = ModifierSet;
// The texts below spell cmd as Ctrl+Shift, so "k" with cmd reads Ctrl+Shift+K. The other sets
// cannot be translated word for word: shiftCmd with "g" is described as adding Alt, yet shiftCmd
// with "r" reads Ctrl+Shift+R. Check the chord map before rewording a row after changing its
// modifiers.
constexpr M cmd = M::command;
constexpr M opt = M::option;
constexpr M optCmd{M::option, M::command};
constexpr M shiftCmd{M::shift, M::command};

// Stops at nine and leaves out "0", which Home already uses with cmd. Adding it would make the
// panel range claim the same chord.
const QStringList digits{"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// One line of the table, filled by position. The defaults describe the common case, an ordinary
// menu shortcut that is always available, so such a row can end after its binding. To set a later
// field a row must spell out all those before it, which is why many rows carry std::nullopt,
// ordinary, menu, always merely to reach the final true. Inserting a field in the middle would
// shift the values of the longer rows.
struct Row {
    const ShortcutID& id;
    const char* title;
    const char* note;
    const char* headline;
    const char* explanation;
    ShortcutBinding binding;
    // The second chord has no single meaning: it is the opposite direction for next / previous
    // panel, but another spelling of the same action for bigger text.
    std::optional<ShortcutBinding> alternate = std::nullopt;
    Consequence consequence = Consequence::ordinary;
    Discoverability discoverability = Discoverability::menu;
    Availability availability = Availability::always;
    bool essential = false;
};

// Keeps the rows in the order written. The initialiser follows the field order of ShortcutEntry,
// in which the four texts sit side by side, so swapping two of them would still compile. The texts
// are decoded as UTF-8 because they contain arrows, dashes and accented letters.
QList<ShortcutEntry> group(ShortcutGroup group, std::initializer_list<Row> rows)
{
    QList<ShortcutEntry> entries;
    for (const Row& row : rows) {
        entries.append(ShortcutEntry{row.id, group, QString::fromUtf8(row.title), QString::fromUtf8(row.note),
                                     QString::fromUtf8(row.headline), QString::fromUtf8(row.explanation), row.binding,
                                     row.alternate, row.consequence, row.discoverability, row.availability,
                                     row.essential});
    }
    return entries;
}

// Texts that name keys use this keyboard's names (Ctrl, Shift, Alt, Super,
// AltGr) and the chords as the chord map assigns them; docs/keyboard.md lists them.
QList<ShortcutEntry> build()
{
    // Short names for the values that longer rows have to spell out.
    const auto ordinary = Consequence::ordinary;
    const auto irreversible = Consequence::irreversible;
    const auto conditional = Consequence::conditional;
    const auto menu = Discoverability::menu;
    const auto monitorOnly = Discoverability::monitorOnly;
    const auto always = Availability::always;

    QList<ShortcutEntry> all;
    // The arrows are bound as physical keys, so they resolve to the same positions on any layout.
    // The brackets are bound by character and depend on where the layout puts them, hence
    // conditional on that row. Where a row covers two directions, the first binding is the one its
    // title names first, except in the next / previous rows' second chord, which simply goes the
    // other way.
    all += group(ShortcutGroup::moveAround, {
        {ShortcutID::nextPanel, "Next / previous panel", "Walks the Space, across projects, Home at the top",
         "Walk the whole Space",
         "Steps down — or up with Ctrl+Shift+↑ — through every panel in the Space, crossing project boundaries, "
         "with Home at the top and a wrap at both ends.",
         B::physical(PhysicalKey::arrowDown, cmd), B::physical(PhysicalKey::arrowUp, cmd), ordinary, menu, always,
         true},
        {ShortcutID::nextPage, "Next / previous page", "Within one project: grid, transcript, config, review",
         "Turn the page",
         "Moves between the pages of the project you are already in: the grid, an open transcript, config, review. "
         "The page arrows stay inside a project, so they never disagree with the sidebar walk about what \"next\" "
         "means.",
         B::physical(PhysicalKey::arrowRight, cmd), B::physical(PhysicalKey::arrowLeft, cmd)},
        {ShortcutID::nextPageBrackets, "Also next / previous page", "Untypeable on AZERTY, where these are AltGr+5 and AltGr+°",
         "The bracket spelling",
         "The same two pages, spelled with brackets. Where those characters sit behind AltGr, pressing them adds "
         "AltGr to the chord — which never matches, so the shortcut silently does nothing. That is why the arrows "
         "are bound as well.",
         B::character("]", cmd), B::character("[", cmd), conditional},
        {ShortcutID::focusPaneHorizontal, "Focus pane left / right", "Moves focus inside the grid, not the selection",
         "Move focus, not selection",
         "Walks keyboard focus across the panes of the current grid. Ctrl+Shift+Alt was free because "
         "Ctrl+Shift+Alt+0 is Actual Size — and arrows again, because they are physical and no layout can move them.",
         B::physical(PhysicalKey::arrowLeft, optCmd), B::physical(PhysicalKey::arrowRight, optCmd)},
        {ShortcutID::focusPaneVertical, "Focus pane up / down", "The vertical half of pane focus",
         "Focus the pane above or below", "The same walk, vertically, across the panes of the current grid.",
         B::physical(PhysicalKey::arrowUp, optCmd), B::physical(PhysicalKey::arrowDown, optCmd)},
        {ShortcutID::home, "Home", "Every project, and every live row", "Back to Home",
         "Jumps to the Home field — what is running, what is owed a review, and what each project has next.",
         B::character("0", cmd)},
        {ShortcutID::searchSessions, "Search sessions", "Every indexed transcript, both agents", "Find what you said",
         "Searches the session index: Claude and Codex transcripts alike, read from where each agent writes them "
         "rather than from a copy.",
         B::character("t", cmd), std::nullopt, ordinary, menu, always, true},
    });
    // Two letters do double duty here: "o" and "n" each appear with cmd and again with shiftCmd,
    // so the shift modifier alone separates the two actions. Recording a note is conditional
    // because it needs a terminal selection.
    all += group(ShortcutGroup::startSomething, {
        {ShortcutID::newPanel, "New panel", "The New tray — runtimes and tools", "Open the New tray",
         "Panels are the raw runtimes and tools. Shell lives here, which is why Ctrl+Shift+Alt+N stopped being New "
         "Shell Panel.",
         B::character("p", cmd)},
        {ShortcutID::newAgent, "New agent", "Asks where it should run", "Put an agent to work",
         "An agent is a reusable role rather than a runtime. This asks whether it lands in the checkout or in a "
         "worktree of its own.",
         B::character("o", cmd), std::nullopt, ordinary, menu, always, true},
        {ShortcutID::newAgentInWorktree, "New agent in worktree", "Skips the question — always isolated",
         "Isolate it from the start",
         "The same tray with placement pre-answered: its own worktree, so this agent cannot race another one's "
         "build.",
         B::character("o", shiftCmd), std::nullopt, ordinary, menu, always, true},
        {ShortcutID::newWindow, "New window", "Carries the current project's selection", "Two projects at once",
         "Opens a second window pre-selecting whatever project this one had — the only way to see two projects' "
         "panels together, since a grid never spans projects.",
         B::character("n", cmd)},
        {ShortcutID::addSelectionToNext, "Add selection to Next", "Took the chord from New Shell Panel",
         "Catch it before it evaporates",
         "Captures the terminal selection into Next. It won this chord from New Shell Panel, which was one "
         "keystroke past Ctrl+Shift+P anyway.",
         B::character("n", shiftCmd)},
        {ShortcutID::recordSelectionAsNote, "Record selection as note", "Needs a terminal selection; also on right-click",
         "Keep it past this session",
         "Has an agent organize the terminal selection, then opens it as a note draft, for knowledge worth keeping "
         "in the project rather than a task for later. I for insight — and not Ctrl+Shift+L, which ends a panel "
         "with no handoff.",
         B::character("i", cmd), std::nullopt, conditional},
    });
    // The two closing rows are the only ones in the table marked irreversible, since both end the
    // process. Remove from view shares the letter "k" with Close panel and differs only in its
    // option modifier, so dropping that modifier would put a harmless action on the chord that
    // kills an agent.
    all += group(ShortcutGroup::stopSomething, {
        {ShortcutID::closePanel, "Close panel", "Stops the process and retires its worktree. Not undoable.",
         "This one kills the agent",
         "Terminates the PTY and retires the worktree. Deliberately not Ctrl+Shift+W: terminals and browsers train "
         "it as closing a tab, and here it would end a running agent. K for kill.",
         B::character("k", cmd), std::nullopt, irreversible, menu, always, true},
        {ShortcutID::closePanelWithoutHandoff, "Close panel, skip the note",
         "Kills it without asking the agent for a handoff. Not undoable.", "Kill it, and don't ask",
         "Same close as Ctrl+Shift+K, minus the handoff question — for a panel you already know has nothing to "
         "hand over. L is the key beside K, and Ctrl+Shift+Alt+K already hides a panel. The transcript stays, so "
         "nothing said in it is lost.",
         B::character("l", cmd), std::nullopt, irreversible},
        {ShortcutID::removeFromView, "Remove from view", "Panel keeps running; only leaves this view",
         "Hide it, don't kill it",
         "The reversible sibling — Alt steps down from kill to hide. The panel keeps running and comes back from "
         "the sidebar.",
         B::character("k", optCmd)},
    });
    // Bigger text declares both "=" and "+". On a US layout they sit on one key: "=" matches its
    // unshifted legend, while "+" matches the shifted one and resolves with reachedViaShift set
    // and a relabel from "+" to "=". Actual size takes "0" with optCmd because Home holds "0" with
    // cmd.
    all += group(ShortcutGroup::changeTheView, {
        {ShortcutID::toggleMode, "Toggle terminal / chat", "Same session, two renderings", "Same session, read twice",
         "Flips the panel between the raw PTY and the chat transcript. One session, two renderings of it — the "
         "terminal engine never learns the chat view exists.",
         B::character("/", cmd), std::nullopt, ordinary, menu, always, true},
        {ShortcutID::toggleSidebar, "Toggle sidebar", "Reclaims the width", "Reclaim the width",
         "Shows or hides the Space, project and panel sidebar.", B::character("s", cmd)},
        {ShortcutID::biggerText, "Bigger text", "Both = and + are bound",
         "Bigger text",
         "Terminal size is workspace-wide; page zoom is per panel. Both spellings are bound, because people press "
         "whichever one they think they are pressing.",
         B::character("=", cmd), B::character("+", shiftCmd)},
        {ShortcutID::smallerText, "Smaller text", "The same split: terminal size, then page zoom", "Smaller text",
         "The other direction, with the same split between workspace-wide terminal size and per-panel page zoom.",
         B::character("-", cmd)},
        {ShortcutID::actualSize, "Actual size", "Not Ctrl+Shift+0 — that's Home", "Back to actual size",
         "Resets text size. It carries Alt only because Ctrl+Shift+0 was already spoken for by Home.",
         B::character("0", optCmd)},
    });
    // Both rows carry conditional as well as browserPanels, as does every other browser-only row
    // in the table. In the second row the alternate is the backward step, the same letter with
    // shift added.
    all += group(ShortcutGroup::findInAPage, {
        {ShortcutID::find, "Find…", "Browser panels only — inert over a terminal", "Find, in a browser panel",
         "Opens the find bar in the focused browser panel. There is no find surface over a terminal, so over one "
         "it does nothing rather than something surprising.",
         B::character("f", cmd), std::nullopt, conditional, menu, Availability::browserPanels},
        {ShortcutID::findNext, "Find next / previous", "Alt reverses. Browser panels only.", "Walk the matches",
         "Steps through the matches in the focused browser panel; Alt reverses.", B::character("g", cmd),
         B::character("g", shiftCmd), conditional, menu, Availability::browserPanels},
    });
    // Both ranges use the same nine characters and are kept apart by the shift in the second set.
    // On a French AZERTY layout the digits are shifted legends, so the range resolves to the same
    // nine number keys with reachedViaShift true, and its chips show the first and last unshifted
    // faces, "&" and "ç". If a layout lacks even one digit, the whole range resolves as dead.
    all += group(ShortcutGroup::jumpByNumber, {
        {ShortcutID::panelByNumber, "Panel 1 – 9", "Reads Ctrl+Shift+& on AZERTY, and still fires",
         "Jump straight to a panel",
         "Position, not identity. Declared by character, so the label moves with the layout — French keys read "
         "Ctrl+Shift+& Ctrl+Shift+é Ctrl+Shift+\" — and since Shift is part of the chord, the key types the digit "
         "and the chord fires anyway.",
         B::characterRange(digits, cmd)},
        {ShortcutID::spaceByNumber, "Space 1 – 9", "Alt is added here, and pressed", "Switch Space by number",
         "The Alt in this chord is Orlo's own, not the layout's — Shift is already part of every chord — which "
         "is why the two ranges never collide, even where the digits are shifted keys.",
         B::characterRange(digits, shiftCmd)},
    });
    // These are the table's only monitorOnly rows, and all of this group is marked so. Opening a
    // file path is the one click binding, so it resolves to no keys and a reader of the list must
    // not assume there is a first key. Back and Forward use option without command, and Sky view
    // uses control alone, so they do not share the base modifier of the other rows.
    all += group(ShortcutGroup::nowhereInAMenu, {
        {ShortcutID::skyView, "Sky view", "The one deliberate chord without Shift outside browser panels", "The one exception",
         "Press to open, Tab or arrows to move, Return to commit, Esc to close. The desktop owns Alt+Tab and "
         "Super+Tab, and Ctrl+Tab has no standard terminal escape sequence — no shell, vim or agent binds it. The "
         "monitor swallows exactly one Ctrl chord and passes every other one straight through.",
         B::physical(PhysicalKey::tab, M::control), std::nullopt, ordinary, monitorOnly, always, true},
        {ShortcutID::breakOverlay, "Break overlay", "No menu item, no toolbar chip, no settings row",
         "Leaves no trace on screen",
         "An event monitor rather than a declared shortcut, because a declared one renders as a menu item "
         "automatically — and this surface is meant to be absent from everything you look at while working. The "
         "chord is in the v0.5.0 notes, so it is not secret, just invisible.",
         B::character("b", shiftCmd), std::nullopt, ordinary, monitorOnly, always, true},
        {ShortcutID::dictation, "Dictation (hold)", "Press and hold — release inserts", "Hold to talk",
         "Hold to record, release to insert. Either release order counts — letting go of D first, or of Ctrl+Shift "
         "first — since nobody chooses that deliberately.",
         B::character("d", cmd), std::nullopt, ordinary, monitorOnly, always, true},
        {ShortcutID::openFileLink, "Open a file path", "Ctrl+click a path in any terminal",
         "Markdown opens beside the panel",
         "A Markdown file opens in a reader to the right of the panel and follows the file as it changes, with "
         "Mermaid diagrams drawn. Any other file or folder is revealed in the file manager.",
         B::click(cmd), std::nullopt, ordinary, monitorOnly, always, true},
        {ShortcutID::pageBack, "Back", "Browser panels only — Alt+← stays the shell's elsewhere", "Back a page",
         "Goes back in the focused browser panel's history. The panel catches it itself, so over a terminal Alt+← "
         "still moves the shell's cursor by a word.",
         B::physical(PhysicalKey::arrowLeft, opt), std::nullopt, conditional, monitorOnly, Availability::browserPanels},
        {ShortcutID::pageForward, "Forward", "Browser panels only", "Forward a page",
         "Goes forward again in the focused browser panel's history.", B::physical(PhysicalKey::arrowRight, opt),
         std::nullopt, conditional, monitorOnly, Availability::browserPanels},
        {ShortcutID::pageReload, "Reload page", "Browser panels only — not Ctrl+Shift+R, that rebuilds", "Reload the page",
         "Reloads the focused browser panel's page. Alt keeps it apart from Rebuild & restart.",
         B::character("r", optCmd), std::nullopt, conditional, monitorOnly, Availability::browserPanels},
    });
    // On a US layout "?" resolves to the slash key with the same modifiers that Toggle terminal /
    // chat uses for "/"; reachedViaShift is what tells the two results apart. Rebuild & restart is
    // added to the list in every build, so code that shows or registers entries has to look at the
    // devBuilds availability itself.
    all += group(ShortcutGroup::orloItself, {
        {ShortcutID::keyMap, "Keyboard shortcuts", "This overlay", "Every key that does something",
         "Shows every shortcut on the keyboard you are actually typing on, including the three that appear in no "
         "menu — and flags any chord your layout cannot reach.",
         B::character("?", cmd)},
        {ShortcutID::settings, "Settings…", "A sheet on the focused window", "Settings",
         "A sheet on the focused window rather than its own scene, which is why this chord is registered by hand.",
         B::character(",", cmd)},
        {ShortcutID::rebuildAndRestart, "Rebuild & restart", "Dev builds only", "Rebuild and come back",
         "Rebuilds and relaunches the dev instance. Absent from a release build entirely — the menu exists only in "
         "a build configured for development.",
         B::character("r", shiftCmd), std::nullopt, ordinary, menu, Availability::devBuilds},
    });
    return all;
}

} // namespace

// The list is built on the first call rather than at start-up, because its rows copy PhysicalKey
// constants defined in another source file, and C++ does not fix the order in which globals of
// different files are initialised. For the same reason, do not call this from the initialiser of a
// global. The language guarantees that the static is built once, even with several threads
// calling.
const QList<ShortcutEntry>& ShortcutInventory::all()
{
    static const QList<ShortcutEntry> entries = build();
    return entries;
}

// A linear search that gives nullptr for an unknown identifier, so callers must check the result.
// The address points into the static list behind all(), not at a copy, so the caller must not
// delete it.
const ShortcutEntry* ShortcutInventory::entry(const ShortcutID& id)
{
    for (const ShortcutEntry& e : all()) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

} // namespace orlo
