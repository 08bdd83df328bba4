#pragma once

#include <QList>
#include <QString>

namespace orlo {

// Turns Markdown into an HTML fragment. The dialect is small and
// line-oriented: fenced code blocks (diffs coloured), pipe tables, bullet,
// numbered and task lists nested by indentation, block quotes, rules, "#"
// headings and paragraphs; inside text code spans, links, strong, emphasis and
// strike-through. The whole input is HTML-escaped before anything is
// recognised (or, to the same effect, as it is written out), so every tag in the output is one the renderer wrote; there is
// no raw HTML. Pure and re-entrant.
class MarkdownRenderer {
public:
    MarkdownRenderer() = delete;

    struct Heading {
        // 1 to 6, the number of "#".
        int level = 1;
        // As shown in a contents list: escaped, without backquotes, "*" and
        // "~", links written as their text.
        QString title;
        // The heading's element id ("setup", "setup-2", ...).
        QString id;
        bool operator==(const Heading&) const = default;
    };

    struct Document {
        QString html;
        // Every heading in document order, those inside quotes included.
        QList<Heading> headings;
        bool operator==(const Document&) const = default;
    };

    // Document mode: headings get ids and are collected, code blocks with a
    // language get a labelled wrapper.
    static Document document(const QString& markdown);
    // Plain mode, for chat messages.
    static QString html(const QString& markdown);

    // The same, appended to a page being built.
    static QList<Heading> appendDocument(QString& out, QStringView markdown);
    static void appendHtml(QString& out, QStringView markdown);
};

} // namespace orlo
