/*
 * Supplies the style sheets of the pages and sets a page to light or dark whatever the desktop
 * prefers. The sheets put their dark colours behind a media query on the preferred scheme.
 * inScheme() rewrites that query in a page's HTML before it is loaded, schemeSwitchScript()
 * rewrites it in a page already showing, and schemeQueryScript() makes the page's own scripts get
 * the same answer. All of this rests on the exact wording of the query and of the color-scheme
 * line, and the two scripts share window.orloDark.
 */
#include "OrloSessionUI/Pages/PageStyles.h"


namespace orlo::PageStyles {

const QString& base()
{
    // inScheme() finds the color-scheme line and the dark media query by their literal text, so
    // another spacing or wording in either would leave the page following the desktop. The dark
    // section comes last because its selectors weigh the same as those above and win only by
    // order.
    static const QString sheet = QStringLiteral(R"CSS(:root { color-scheme: light dark; }
body { font: 13px system-ui, -apple-system, "Segoe UI", "Noto Sans", sans-serif; margin: 0; padding: 12px; background: #ffffff; color: #1c1c1f; }
.message { margin: 0 0 12px; padding: 8px 12px; border-radius: 8px; overflow-wrap: anywhere; }
.omitted { font-size: 12px; text-align: center; color: #6b6b76; margin: 0 0 12px; }
.message.user { background: #eeeef2; }
.message.assistant { background: #eaf1ff; }
.message p { margin: 4px 0; }
.message > :first-child { margin-top: 0; }
.message > :last-child { margin-bottom: 0; }
h1, h2, h3, h4, h5, h6 { font-size: 1.05em; margin: 10px 0 4px; }
ul, ol { padding-left: 20px; margin: 4px 0; }
li { margin: 1px 0; }
li > ul, li > ol { margin: 1px 0; }
li.task { list-style: none; margin-left: -14px; }
li.task::before { content: "\2610"; opacity: 0.7; margin-right: 5px; }
li.task.done::before { content: "\2611"; }
table { border-collapse: collapse; margin: 6px 0; font-size: inherit; }
th, td { border: 1px solid rgba(0,0,0,0.14); padding: 4px 9px; text-align: left; vertical-align: top; }
thead tr { background: rgba(0,0,0,0.05); font-weight: 600; }
tbody tr:nth-child(even) { background: rgba(0,0,0,0.02); }
blockquote { margin: 6px 0; padding: 0 0 0 10px; border-left: 3px solid rgba(0,0,0,0.18); color: #5c5c66; }
hr { border: 0; border-top: 1px solid rgba(0,0,0,0.14); margin: 10px 0; }
del { opacity: 0.65; }
code { font: 12px ui-monospace, "SF Mono", Menlo, "Noto Sans Mono", monospace; background: rgba(0,0,0,0.05); border-radius: 4px; padding: 1px 4px; }
pre { background: #f4f4f7; border-radius: 6px; padding: 8px 10px; overflow-x: auto; }
pre code { background: none; padding: 0; }
a { color: #0a66c2; }
.diff-add { color: #1a7f37; }
.diff-del { color: #b42318; }
.diff-hunk { color: #6b6b76; }
/* One box per line; the line feed between two boxes adds no empty line. */
.diff-add, .diff-del, .diff-hunk, .diff-ctx { display: inline-block; min-width: 100%; }
@media (prefers-color-scheme: dark) {
  body { background: #17171a; color: #dedee3; }
  .message.user { background: #232329; }
  .message.assistant { background: #1d2735; }
  th, td { border-color: rgba(255,255,255,0.14); }
  thead tr { background: rgba(255,255,255,0.06); }
  tbody tr:nth-child(even) { background: rgba(255,255,255,0.03); }
  blockquote { border-left-color: rgba(255,255,255,0.2); color: #a4a4ae; }
  hr { border-top-color: rgba(255,255,255,0.14); }
  code { background: rgba(255,255,255,0.08); }
  pre { background: rgba(255,255,255,0.06); }
  .omitted { color: #9a9aa4; }
  .diff-add { color: #6fd08c; }
  .diff-del { color: #f08a80; }
  .diff-hunk { color: #9a9aa4; }
  a { color: #6fb0ff; }
}
)CSS");
    return sheet;
}

const QString& reader()
{
    // Meant to follow base(): selectors such as body are repeated with the same weight, so the
    // later sheet wins. The grid's 242px beyond the reading measure are the widest contents column
    // and the widest gap, 188 + 54, which makes 982px in all. The contents column's 44px are its
    // 22px offset taken twice, once above and once below. Blocks with content-visibility are laid
    // out only near the window and count as 3em high until then. Most dark colours change through
    // the variables in :root, which the other rules read.
    static const QString sheet = QStringLiteral(R"CSS(:root { --reading-measure: 740px; --paper: rgba(255,255,255,0.92); --paper-edge: rgba(20,30,60,0.09); --ink-soft: rgba(28,28,31,0.58); --accent-wash: rgba(57,119,214,0.09); --code: rgba(20,30,60,0.045); }
html { scroll-behavior: smooth; }
body { padding: clamp(16px, 3.4vw, 42px); line-height: 1.62; font-size: 14px; background: radial-gradient(circle at 0 0, rgba(57,119,214,0.08), transparent 420px), #f6f7f9; }
.reader-grid { display: grid; grid-template-columns: minmax(0, var(--reading-measure)) minmax(128px, 188px); gap: clamp(24px, 4vw, 54px); width: min(100%, calc(var(--reading-measure) + 242px)); margin: 0 auto; align-items: start; }
.document { padding: clamp(24px, 4vw, 52px); border: 1px solid var(--paper-edge); border-radius: 18px; background: var(--paper); box-shadow: 0 1px 2px rgba(20,30,60,0.05), 0 12px 32px rgba(20,30,60,0.06); min-width: 0; }
.document-lead { margin-bottom: 34px; padding-bottom: 18px; border-bottom: 1px solid var(--paper-edge); }
.document-kicker { font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.12em; color: #3977d6; margin-bottom: 8px; }
.document-title { max-width: 18ch; font-size: clamp(26px, 4vw, 42px); font-weight: 720; line-height: 1.08; letter-spacing: -0.01em; }
.document-metadata { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 14px; align-items: center; }
.metadata-chip { padding: 2px 9px; border-radius: 999px; color: #2c68bd; background: var(--accent-wash); font-size: 11px; font-weight: 600; }
.metadata-detail { color: var(--ink-soft); font-size: 11px; }
.document h1, .document h2, .document h3, .document h4, .document h5, .document h6 { font-weight: 650; line-height: 1.25; scroll-margin-top: 20px; margin: 1.5em 0 0.5em; }
.document h1 { font-size: 2em; }
.document h2 { font-size: 1.42em; padding-bottom: 6px; border-bottom: 1px solid var(--paper-edge); }
.document h3 { font-size: 1.16em; }
.document h4, .document h5, .document h6 { font-size: 1em; opacity: 0.86; }
.document > :first-child, .document-lead + * { margin-top: 0; }
.document > :not(.document-lead, .mermaid-diagram, pre) { content-visibility: auto; contain-intrinsic-height: auto 3em; }
.document p { margin: 0 0 13px; }
.document blockquote { margin: 13px 0; padding: 10px 14px; border-left: 3px solid #5489dc; border-radius: 0 10px 10px 0; background: var(--accent-wash); color: inherit; }
.document table { display: block; width: max-content; max-width: 100%; overflow-x: auto; border: 1px solid var(--paper-edge); border-radius: 10px; border-collapse: separate; border-spacing: 0; }
.document th, .document td { border-width: 0 0 1px 0; }
.document code { background: var(--code); }
.document pre code { background: none; padding: 0; }
.code-block { position: relative; }
.code-block pre { padding-top: 30px; }
.code-language { position: absolute; top: 7px; right: 10px; font-size: 9px; text-transform: uppercase; letter-spacing: 0.08em; color: var(--ink-soft); }
/* A contents column longer than the window scrolls on its own: one taller
   than the window could not be read to its end, and was painted whole again
   while a page replaced it. */
.contents { position: sticky; top: 22px; max-height: calc(100vh - 44px); overflow-y: auto; font-size: 12px; }
.contents-title { font-size: 9px; text-transform: uppercase; letter-spacing: 0.12em; color: var(--ink-soft); margin-bottom: 8px; font-weight: 700; }
.contents a { display: block; color: var(--ink-soft); text-decoration: none; padding: 3px 0; line-height: 1.35; }
.contents a:hover { color: #3977d6; }
.contents .level-3, .contents .level-4, .contents .level-5, .contents .level-6 { padding-left: 10px; }
td, th { overflow-wrap: anywhere; word-break: break-word; }
.source { white-space: pre-wrap; overflow-wrap: anywhere; }
pre[hidden] { display: none; }
.mermaid-diagram { overflow-x: auto; padding: 30px 12px 12px; border: 1px solid var(--paper-edge); border-radius: 11px; margin: 0 0 13px; text-align: center; position: relative; }
.mermaid-diagram svg { max-width: none !important; height: auto; }
.mermaid-source-toggle { position: absolute; top: 7px; right: 10px; font: 10px system-ui, sans-serif; color: var(--ink-soft); background: transparent; border: 1px solid var(--paper-edge); border-radius: 999px; padding: 1px 8px; cursor: pointer; }
.mermaid-error { font-size: 12px; color: #b4561f; margin: 0 0 8px; }
@media (max-width: 760px) {
  .reader-grid { grid-template-columns: minmax(0, 1fr); }
  .contents { position: static; max-height: none; overflow: visible; border-top: 1px solid var(--paper-edge); padding-top: 14px; }
  .document { padding: 24px; }
}
@media (prefers-color-scheme: dark) {
  :root { --paper: rgba(32,32,38,0.92); --paper-edge: rgba(255,255,255,0.08); --ink-soft: rgba(222,222,227,0.58); --accent-wash: rgba(126,172,241,0.12); --code: rgba(255,255,255,0.07); }
  body { background: radial-gradient(circle at 0 0, rgba(126,172,241,0.08), transparent 420px), #141417; }
  .document-kicker { color: #7eacf1; }
  .metadata-chip { color: #a8c8f7; }
  .mermaid-error { color: #f0a06a; }
}
@media print {
  body { padding: 0; background: none; }
  .reader-grid { display: block; width: auto; }
  .document { border: 0; box-shadow: none; padding: 0; background: none; }
  .contents { display: none; }
}
)CSS");
    return sheet;
}

const QString& review()
{
    // The text goes on past the sheet: it closes the style element and the head and stops inside
    // the body's class attribute. It therefore has to come last in the head, and the caller goes
    // on with the class names and the closing quote. The class side-by-side makes the hunks' type
    // smaller, 11px for 11.5px. A line has two columns, number and code, and a pair has four, the
    // same for each side. There is no dark section: the tints are translucent and let the
    // background of either scheme through.
    static const QString sheet = QStringLiteral(R"CSS(.source { white-space: pre-wrap; overflow-wrap: anywhere; }
.review-head { display: flex; gap: 10px; align-items: baseline; font-size: 12px; margin: 0 0 8px; }
.review-head .count { font-weight: 600; }
.review-head .base { opacity: 0.6; }
.plus { color: #3fb950; }
.minus { color: #f85149; }
details.file { border-top: 1px solid rgba(127,127,127,0.2); padding: 6px 0; }
details.file > summary { cursor: pointer; display: flex; gap: 8px; align-items: baseline; font-size: 12px; }
details.file .path { font-family: ui-monospace, "SF Mono", Menlo, "Noto Sans Mono", monospace; overflow-wrap: anywhere; }
details.file .status { font-size: 10px; text-transform: uppercase; opacity: 0.65; }
.truncated { font-size: 11px; opacity: 0.7; margin: 4px 0; }
.hunk { font: 11.5px ui-monospace, "SF Mono", Menlo, "Noto Sans Mono", monospace; margin: 6px 0; }
.hunk-head { display: block; opacity: 0.55; margin: 2px 0; }
a.hunk-head, a.open { color: inherit; text-decoration: none; }
a.hunk-head:hover, a.open:hover { text-decoration: underline; }
a.open { font-size: 10px; text-transform: uppercase; opacity: 0.5; margin-left: auto; }
.line { display: grid; grid-template-columns: 4ch 1fr; gap: 8px; }
.ln { text-align: right; opacity: 0.35; user-select: none; -webkit-user-select: none; }
.code { white-space: pre-wrap; overflow-wrap: anywhere; }
.line.add { background: rgba(63,185,80,0.14); }
.line.del { background: rgba(248,81,73,0.14); }
.review-empty, .review-error { font-size: 12px; opacity: 0.75; }
.pair { display: grid; grid-template-columns: 4ch 1fr 4ch 1fr; gap: 0 8px; }
.pair .cell.add { background: rgba(63,185,80,0.14); }
.pair .cell.del { background: rgba(248,81,73,0.14); }
.pair .cell.empty { background: rgba(127,127,127,0.06); }
body.side-by-side .hunk { font-size: 11px; }
</style></head>
<body class=")CSS");
    return sheet;
}

namespace {

// The dark sections as the sheets write them, and as a page in each scheme
// has them: a query that always holds, or never.
constexpr QLatin1StringView desktopDark("@media (prefers-color-scheme: dark)");
// The comma means "or", so one of the two parts holds under either preference.
constexpr QLatin1StringView alwaysDark("@media (prefers-color-scheme: dark), (prefers-color-scheme: light)");
// No preference is both, so this never holds. Like the query above it still contains
// "prefers-color-scheme: dark", by which schemeSwitchScript() finds the rule again at the next
// switch.
constexpr QLatin1StringView neverDark("@media (prefers-color-scheme: dark) and (prefers-color-scheme: light)");
// Has to match the line in base() to the character, semicolon included.
constexpr QLatin1StringView bothSchemes("color-scheme: light dark;");

} // namespace

QString inScheme(const QString& page, bool dark)
{
    // Only the head is rewritten, so a page whose text quotes the query shows it unchanged.
    // Without a head end tag the page is returned as it is.
    const qsizetype headEnd = page.indexOf(u"</head>");
    if (headEnd < 0)
        return page;
    QString head = page.left(headEnd);
    // The page must still have the query as the sheets write it: both replacements begin with the
    // text searched for, so a second call on the result would rewrite them once more.
    head.replace(desktopDark, dark ? alwaysDark : neverDark);
    // Sets the scheme for what the engine draws itself, such as scroll bars and form controls.
    head.replace(bothSchemes, dark ? QLatin1StringView("color-scheme: dark;") : QLatin1StringView("color-scheme: light;"));
    return head + QStringView(page).mid(headEnd).toString();
}

QString schemeSwitchScript(bool dark)
{
    // mid(7) drops "@media " and leaves the condition, the form mediaText has in the page. Reading
    // cssRules can throw for a sheet from another origin, and such a sheet is passed over. A query
    // that already reads as wanted is not written again. The test of colorScheme picks the :root
    // rule of base() and not the one of reader(), which sets variables only. Only rules at the top
    // level of a sheet are visited, so a dark section nested in another rule would be missed.
    static const QString script = QStringLiteral(R"JS((function (dark) {
  window.orloDark = dark;
  var wanted = dark ? '%1' : '%2';
  for (var s = 0; s < document.styleSheets.length; ++s) {
    var rules;
    try { rules = document.styleSheets[s].cssRules; } catch (e) { continue; }
    for (var r = 0; r < rules.length; ++r) {
      var rule = rules[r];
      if (rule.media && rule.media.mediaText.indexOf('prefers-color-scheme: dark') >= 0) {
        if (rule.media.mediaText !== wanted)
          rule.media.mediaText = wanted;
      } else if (rule.selectorText === ':root' && rule.style.colorScheme) {
        rule.style.colorScheme = dark ? 'dark' : 'light';
      }
    }
  }
  return 0;
})(%3))JS")
                                      .arg(QString(alwaysDark.mid(7)), QString(neverDark.mid(7)));
    // %1 and %2 were filled once for the process, which leaves %3 as the lowest marker, and so the
    // one this arg() replaces.
    return script.arg(dark ? u"true" : u"false");
}

QString schemeQueryScript(bool dark)
{
    // Has to run before the page's scripts ask for the scheme. The guard keeps a second run from
    // wrapping the wrapper and from setting orloDark back. The flag is read at each call, so
    // queries made after schemeSwitchScript() get the new scheme, while a result handed out
    // earlier keeps its answer, being a query for "all" or "not all". Queries about anything else
    // go to the real matchMedia, which is bound because it must be called on the window.
    return QStringLiteral(R"JS((function () {
  if (window.orloSchemeQuery) return;
  window.orloSchemeQuery = true;
  window.orloDark = %1;
  var ask = window.matchMedia.bind(window);
  window.matchMedia = function (query) {
    var text = String(query);
    if (text.indexOf('prefers-color-scheme') < 0)
      return ask(query);
    var holds = text.indexOf('dark') >= 0 ? window.orloDark : !window.orloDark;
    return ask(holds ? 'all' : 'not all');
  };
})();)JS")
        .arg(dark ? u"true" : u"false");
}

QColor canvas(bool dark)
{
    // The same colours as the body background in base(), #17171a and #ffffff; a change there has
    // to be made here too. The body in reader() has other ones.
    return dark ? QColor(0x17, 0x17, 0x1a) : QColor(Qt::white);
}

} // namespace orlo::PageStyles
