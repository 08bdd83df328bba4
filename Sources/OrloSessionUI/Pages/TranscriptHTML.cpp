/*
 * Builds a transcript page and the script that later extends it. Both render() and appendScript()
 * write their blocks through appendMessages(), so messages added to an open page have the same
 * markup as those it started with. The appended blocks travel as a JSON argument to orloAppend(),
 * which the page script defines.
 */
#include "OrloSessionUI/Pages/TranscriptHTML.h"

#include "OrloSessionUI/Pages/Html.h"
#include "OrloSessionUI/Pages/MarkdownRenderer.h"
#include "OrloSessionUI/Pages/PageStyles.h"

namespace orlo {

namespace {

// Keeps the newest message in view while the reader is at the bottom.
constexpr QStringView pageScript = uR"JS(<script>
var pinned = true;
window.addEventListener('scroll', function () {
  pinned = window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
});
function orloAppend(html) {
  document.getElementById('transcript').insertAdjacentHTML('beforeend', html);
  if (pinned) window.scrollTo(0, document.body.scrollHeight);
}
function orloToEnd() { window.scrollTo(0, document.body.scrollHeight); }
orloToEnd();
// Again once the whole page is parsed and laid out.
document.addEventListener('DOMContentLoaded', orloToEnd);
</script>)JS";

// The role is escaped because it lands inside the class attribute; the text goes through the
// Markdown renderer instead.
void appendMessage(QString& out, const QString& role, const QString& text)
{
    out += u"<div class=\"message ";
    Html::appendEscaped(out, role);
    out += u"\">";
    MarkdownRenderer::appendHtml(out, text);
    out += u"</div>";
}

void appendMessages(QString& out, const QList<TranscriptMessage>& messages)
{
    // The newline goes between blocks only, so a single message gives the same text as
    // messageHTML().
    for (qsizetype k = 0; k < messages.size(); ++k) {
        if (k > 0)
            out += u'\n';
        appendMessage(out, messages[k].role, messages[k].text);
    }
}

} // namespace

QString TranscriptHTML::messageHTML(const QString& role, const QString& text)
{
    QString block;
    // An estimate to avoid regrowing, not a limit: 1000 characters reserve 1000 + 250 + 40 = 1290.
    block.reserve(text.size() + text.size() / 4 + 40);
    appendMessage(block, role, text);
    return block;
}

QString TranscriptHTML::render(const QList<TranscriptMessage>& messages, int omittedCount)
{
    qsizetype textSize = 0;
    for (const TranscriptMessage& message : messages)
        textSize += message.text.size() + 40;
    QString page;
    page.reserve(PageStyles::base().size() + textSize + textSize / 4 + 1024);
    page += u"<html><head><meta charset=\"utf-8\"><style>\n";
    page += PageStyles::base();
    page += u"\n</style></head>\n<body><div id=\"transcript\">";
    if (omittedCount >= 1)
        page += QStringLiteral("<div class=\"omitted\">Showing the latest %1 messages; %2 earlier messages are "
                               "available through Search.</div>")
                    .arg(messages.size())
                    .arg(omittedCount);
    appendMessages(page, messages);
    page += u"</div>\n";
    // Must follow the transcript element, since the script scrolls to the end as soon as it runs.
    page += pageScript;
    page += u"\n</body></html>";
    return page;
}

std::optional<QString> TranscriptHTML::appendScript(const QList<TranscriptMessage>& messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    QString blocks;
    appendMessages(blocks, messages);
    return QStringLiteral("orloAppend(") + Html::jsonArgument(blocks) + QStringLiteral("[0]);");
}

} // namespace orlo
