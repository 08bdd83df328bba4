#pragma once

#include "OrloSessionUI/Pages/MarkdownRenderer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// Complete, self-contained reading pages: a Markdown document (note, agent
// configuration file, document) with its front-matter header and contents
// column, or any text shown verbatim. Pages carry no script and a content
// security policy that allows no script, no connection and no remote content.
class DocumentHTML {
public:
    DocumentHTML() = delete;

    static constexpr const char* contentSecurityPolicy =
        "default-src 'none'; connect-src 'none'; img-src file: data:; style-src 'unsafe-inline'; font-src data:";

    struct FrontMatter {
        QMap<QString, QString> metadata;
        QString body;
        // The tags a project note of this front matter has.
        QStringList tags;
        bool operator==(const FrontMatter&) const = default;
    };

    static QString page(const QString& markdown);
    static QString sourcePage(const QString& text);

    // A leading block between two "---" lines holding at least one of "title",
    // "tags", "created" and "source_session"; otherwise no metadata and the
    // whole text as body. Lines may end with "\r\n".
    static FrontMatter splitFrontMatter(const QString& markdown);
    // Trimmed; a value in double quotes is read as a JSON string literal
    // (kept with its quotes when it is not one).
    static QString unquote(QStringView value);
    // "[a, "b c", ]" or "a, b": the non-empty, unquoted pieces in order.
    static QStringList tags(QStringView value);
    // The "On this page" column for the headings.
    static QString tableOfContents(const QList<MarkdownRenderer::Heading>& headings);
    // The page shell around a body.
    static QString document(const QString& body, bool wrapsBody);
};

} // namespace orlo
