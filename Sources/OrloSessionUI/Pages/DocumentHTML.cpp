/*
 * Assembles whole HTML reading pages as strings. A Markdown page first has its front matter split
 * off; a title there produces a header with tags and details, the rest goes to the Markdown
 * renderer, and the headings that returns become the contents column. Source text takes a shorter
 * way, escaped and placed in the plain page shell. Both ways share one head, which carries the
 * security policy and the styles.
 */
#include "OrloSessionUI/Pages/DocumentHTML.h"

#include "OrloSessionUI/Pages/Html.h"
#include "OrloSessionUI/Pages/PageStyles.h"
#include "OrloCore/Foundation/FrontMatter.h"
#include "OrloCore/Notes/ProjectNoteMarkdown.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orlo {

namespace {

// The result is a view into the caller's text, valid only as long as that text. Other white space,
// such as line ends, stays.
QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.sliced(first, last - first);
}

// No value means the key is missing; an empty string means the key is there with nothing after it.
std::optional<QString> unquoted(const QMap<QString, QString>& metadata, const QString& key)
{
    const auto found = metadata.constFind(key);
    if (found == metadata.constEnd())
        return std::nullopt;
    return DocumentHTML::unquote(*found);
}

} // namespace

DocumentHTML::FrontMatter DocumentHTML::splitFrontMatter(const QString& markdown)
{
    // Returned whenever the block does not count as front matter: the text stays whole and
    // untrimmed, so nothing of it is lost from the page.
    const FrontMatter none{{}, markdown, {}};
    const std::optional<orlo::FrontMatter> split = orlo::FrontMatter::split(markdown, orlo::FrontMatter::LineEnds::lineFeedOrReturnFeed);
    if (!split)
        return none;
    QMap<QString, QString> metadata;
    for (const QString& line : split->lines) {
        // Only the first colon separates, so "created: 10:30" gives the value "10:30". Lines
        // without a colon, such as "- tag" items, are passed over here and read from the raw lines
        // below.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView key = trimmedSpacesAndTabs(QStringView(line).first(colon));
        if (key.isEmpty())
            continue;
        // A key that occurs twice keeps its last value.
        metadata.insert(key.toString(), trimmedSpacesAndTabs(QStringView(line).sliced(colon + 1)).toString());
    }
    static const QStringList known{QStringLiteral("title"), QStringLiteral("tags"), QStringLiteral("created"),
                                   QStringLiteral("source_session")};
    // Ordinary Markdown may also open with a rule and have another further down. Without this test
    // the text between them would vanish from the page.
    if (std::none_of(known.begin(), known.end(), [&](const QString& key) { return metadata.contains(key); }))
        return none;
    // The tags as the notes store reads them, a block list of "- tag" lines too.
    return {metadata, split->body.join(QLatin1Char('\n')).trimmed(), ProjectNoteMarkdown::tags(split->lines)};
}

QString DocumentHTML::unquote(QStringView value)
{
    const QStringView text = trimmedSpacesAndTabs(value);
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        QJsonParseError error;
        // The brackets make the literal a JSON array, a top-level form the parser accepts. The
        // size test matters for a value such as "a", "b", which starts and ends with quotes but
        // parses as two strings; it is kept as written.
        const QJsonDocument parsed = QJsonDocument::fromJson((u'[' + text.toString() + u']').toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && parsed.isArray() && parsed.array().size() == 1
            && parsed.array().at(0).isString())
            return parsed.array().at(0).toString();
    }
    return text.toString();
}

QStringList DocumentHTML::tags(QStringView value)
{
    QStringView text = QStringView(value).trimmed();
    if (text.size() >= 2 && text.startsWith(u'[') && text.endsWith(u']'))
        text = text.sliced(1, text.size() - 2);
    QStringList tags;
    // For [a, "b c", ] the pieces are a, "b c" and a single space. The space is not an empty part
    // to the split, so it is dropped only after trimming, by the test below.
    for (const QStringView piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString tag = unquote(piece.trimmed());
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QString DocumentHTML::tableOfContents(const QList<MarkdownRenderer::Heading>& headings)
{
    QString links;
    for (const MarkdownRenderer::Heading& heading : headings)
        links += QStringLiteral("<a class=\"level-") + QString::number(heading.level) + QStringLiteral("\" href=\"#") + heading.id + QStringLiteral("\">")
            + heading.title + QStringLiteral("</a>");
    return QStringLiteral("<nav class=\"contents\" aria-label=\"On this page\"><div class=\"contents-title\">On this page</div>")
        + links + QStringLiteral("</nav>");
}

namespace {

// Everything of a document page before its body.
void appendHead(QString& page)
{
    // A policy in a meta element governs only what follows it, so it stands ahead of the styles
    // and the body.
    page += u"<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += QLatin1String(DocumentHTML::contentSecurityPolicy);
    page += u"\">\n<style>\n";
    page += PageStyles::base();
    page += u'\n';
    page += PageStyles::reader();
    page += u"\n</style></head>\n<body>";
}

qsizetype headSize()
{
    // The 300 is room for the fixed markup and the policy. The sum only sizes a reservation; a
    // string that outgrows it is enlarged as usual.
    return PageStyles::base().size() + PageStyles::reader().size() + 300;
}

} // namespace

// The body is inserted as markup, unescaped: a caller with plain text must escape it first, as
// sourcePage() does.
QString DocumentHTML::document(const QString& body, bool wrapsBody)
{
    QString page;
    page.reserve(headSize() + body.size() + 50);
    appendHead(page);
    if (wrapsBody)
        page += u"<div class=\"document\">";
    page += body;
    if (wrapsBody)
        page += u"</div>";
    page += u"</body></html>";
    return page;
}

QString DocumentHTML::page(const QString& markdown)
{
    const FrontMatter front = splitFrontMatter(markdown);
    QString page;
    // The rendered body is about a quarter longer than its Markdown.
    page.reserve(headSize() + front.body.size() + front.body.size() / 4 + 1024);
    appendHead(page);
    page += u"<div class=\"reader-grid\"><main class=\"document\">";
    const std::optional<QString> title = unquoted(front.metadata, QStringLiteral("title"));
    // The title decides about the whole header: without one, tags, creation date and session are
    // not shown either.
    if (title && !title->isEmpty()) {
        QString items;
        for (const QString& tag : front.tags)
            items += QStringLiteral("<span class=\"metadata-chip\">") + Html::escaped(tag) + QStringLiteral("</span>");
        if (const auto created = unquoted(front.metadata, QStringLiteral("created")))
            items += QStringLiteral("<span class=\"metadata-detail\">") + Html::escaped(*created) + QStringLiteral("</span>");
        if (const auto session = unquoted(front.metadata, QStringLiteral("source_session")))
            items += QStringLiteral("<span class=\"metadata-detail\">Session ") + Html::escaped(*session) + QStringLiteral("</span>");
        page += u"<header class=\"document-lead\"><div class=\"document-kicker\">Project note</div>"
                u"<div class=\"document-title\">";
        Html::appendEscaped(page, *title);
        page += u"</div>";
        if (!items.isEmpty())
            page += QStringLiteral("<div class=\"document-metadata\">") + items + QStringLiteral("</div>");
        page += u"</header>";
    }
    // The renderer writes straight into the page and reports the headings it met, so the contents
    // column can only be built after the body and follows it in the markup.
    const QList<MarkdownRenderer::Heading> headings = MarkdownRenderer::appendDocument(page, front.body);
    page += u"</main>";
    // A single heading gets no contents column, as there is nothing to choose between.
    if (headings.size() >= 2)
        page += tableOfContents(headings);
    page += u"</div></body></html>";
    return page;
}

QString DocumentHTML::sourcePage(const QString& text)
{
    return document(QStringLiteral("<pre class=\"source\"><code>") + Html::escaped(text) + QStringLiteral("</code></pre>"), true);
}

} // namespace orlo
