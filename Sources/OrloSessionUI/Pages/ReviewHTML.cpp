/*
 * Turns a list of changed files into one HTML page by appending to a single string. page() writes
 * the summary line and then a section for each file, and each section writes its hunks in the
 * layout asked for. The normal, empty and error pages all end in document(), which adds the styles
 * and the bridge script. A file's index in the list is part of its section id and its line ids, so
 * anchors hold only for the list the page was made from.
 */
#include "OrloSessionUI/Pages/ReviewHTML.h"

#include "OrloSessionUI/Pages/Html.h"
#include "OrloSessionUI/Pages/PageStyles.h"
#include "OrloSessionUI/Pages/ReviewBridge.h"

#include "OrloCore/Review/EditorLink.h"

#include <QDir>

namespace orlo {

namespace {

constexpr QStringView minus = u"\u2212";

// The class word that the style sheet sees on a line or cell. Context leaves the switch, so the
// function returns a value on every path.
QStringView kindWord(DiffLine::Kind kind)
{
    switch (kind) {
    case DiffLine::Kind::added:
        return u"add";
    case DiffLine::Kind::removed:
        return u"del";
    case DiffLine::Kind::context:
        break;
    }
    return u"ctx";
}

void appendCounts(QString& out, qint64 added, qint64 removed)
{
    out += QStringLiteral("<span class=\"plus\">+") + QString::number(added) + QStringLiteral("</span><span class=\"minus\">");
    out += minus;
    out += QString::number(removed) + QStringLiteral("</span>");
}

// An application link that opens the file, at a line when one is given, as
// an escaped attribute value.
QString openHref(const QString& absolutePath, std::optional<qint64> line)
{
    return Html::escaped(EditorLink::href(EditorLink{absolutePath, line}));
}

// Only context and added lines take a number and advance the counter, since removed lines do not
// exist on the branch side. For file 0 and a hunk starting at 10, the lines context, removed,
// added show 10, blank, 11 and get the ids ql-0-10 and ql-0-11. Without a start line the whole
// hunk stays unnumbered and has no ids.
void appendInlineLines(QString& out, const DiffHunk& hunk, qsizetype fileIndex)
{
    std::optional<qint64> number = hunk.newStartLine();
    for (const DiffLine& line : hunk.lines) {
        out += u"<div class=\"line ";
        out += kindWord(line.kind);
        out += u'"';
        QString shown;
        if (line.kind != DiffLine::Kind::removed && number) {
            shown = QString::number(*number);
            out += QStringLiteral(" id=\"ql-") + QString::number(fileIndex) + u'-' + shown + u'"';
            ++*number;
        }
        out += QStringLiteral("><span class=\"ln\">") + shown + QStringLiteral("</span><span class=\"code\">");
        Html::appendEscaped(out, line.text);
        out += u"</span></div>";
    }
}

// Writes a number span and a code span in both cases, so every row has the same four children. A
// missing line still carries its side's class next to "empty".
void appendCell(QString& out, const std::optional<DiffLine>& line, std::optional<qint64> number, QStringView side)
{
    if (!line) {
        out += u"<span class=\"ln\"></span><span class=\"code cell empty ";
        out += side;
        out += u"\"></span>";
        return;
    }
    out += QStringLiteral("<span class=\"ln\">") + (number ? QString::number(*number) : QString()) + QStringLiteral("</span><span class=\"code cell ");
    out += kindWord(line->kind);
    out += u' ';
    out += side;
    out += u"\">";
    Html::appendEscaped(out, line->text);
    out += u"</span>";
}

void appendRows(QString& out, const DiffHunk& hunk, qsizetype fileIndex)
{
    for (const DiffPairing::Row& row : DiffPairing::rows(hunk)) {
        out += u"<div class=\"pair\"";
        // The id uses the branch number, as in the inline layout, so one anchor works in both. A
        // row without a branch number gets no id.
        if (row.branchNumber)
            out += QStringLiteral(" id=\"ql-") + QString::number(fileIndex) + u'-' + QString::number(*row.branchNumber) + u'"';
        out += u'>';
        appendCell(out, row.base, row.baseNumber, u"base");
        appendCell(out, row.branch, row.branchNumber, u"branch");
        out += u"</div>";
    }
}

void appendSection(QString& out, const DiffFile& file, qsizetype index, const QString& root, DiffLayout layout, bool isOpen)
{
    // The absolute path serves only the editor links: root /work/app and path src/a.cpp give
    // /work/app/src/a.cpp. The data-path attribute below keeps the path as listed, and that is
    // what the bridge script reports back.
    const QString absolutePath = QDir::cleanPath(root + u'/' + file.path);
    const QString status = diffFileStatusText(file.status);
    out += u"<details";
    if (isOpen)
        out += u" open";
    out += QStringLiteral(" class=\"file\" id=\"") + ReviewHTML::fileAnchor(index) + QStringLiteral("\" data-path=\"");
    Html::appendEscaped(out, file.path);
    out += u"\">\n  <summary><span class=\"path\">";
    // With an old path the heading reads "old → new"; otherwise it shows the current path alone.
    if (file.oldPath) {
        Html::appendEscaped(out, *file.oldPath);
        out += u" \u2192 ";
    }
    Html::appendEscaped(out, file.path);
    out += QStringLiteral("</span><span class=\"status ") + status + QStringLiteral("\">") + status + QStringLiteral("</span>");
    appendCounts(out, file.added, file.removed);
    out += QStringLiteral("<a class=\"open\" href=\"") + openHref(absolutePath, std::nullopt) + QStringLiteral("\">open</a></summary>\n  ");
    // Unreadable takes precedence over truncated, so at most one notice appears. Hunks that the
    // file does have are still written after it.
    if (file.unreadable)
        out += u"<div class=\"truncated\">This file could not be read.</div>";
    else if (file.truncated)
        out += u"<div class=\"truncated\">Truncated \u2014 this file is too large to render in full.</div>";
    for (const DiffHunk& hunk : file.hunks) {
        out += u"<div class=\"hunk\">";
        // A hunk with no branch-side start has no line to open, so its header is plain text
        // instead of a link.
        if (const auto start = hunk.newStartLine()) {
            out += QStringLiteral("<a class=\"hunk-head\" href=\"") + openHref(absolutePath, start) + QStringLiteral("\">");
            Html::appendEscaped(out, hunk.header);
            out += u"</a>";
        } else {
            out += u"<div class=\"hunk-head\">";
            Html::appendEscaped(out, hunk.header);
            out += u"</div>";
        }
        if (layout == DiffLayout::sideBySide)
            appendRows(out, hunk, index);
        else
            appendInlineLines(out, hunk, index);
        out += u"</div>";
    }
    out += u"\n</details>";
}

// The order is fixed: the review sheet ends inside the body's class attribute, so the layout word
// must follow it directly, and the quote after that word closes the attribute. The script comes
// after the body because it looks for file sections as soon as it runs.
QString document(const QString& body, DiffLayout layout)
{
    QString page;
    page.reserve(PageStyles::base().size() + PageStyles::review().size() + body.size() + ReviewBridge::script().size() + 200);
    page += u"<html><head><meta charset=\"utf-8\"><style>\n";
    page += PageStyles::base();
    page += PageStyles::review();
    page += layout == DiffLayout::sideBySide ? QStringView(u"side-by-side") : QStringView(u"inline");
    page += u"\"><div class=\"document\">";
    page += body;
    page += u"</div>";
    page += ReviewBridge::script();
    page += u"</body></html>";
    return page;
}

} // namespace

QString ReviewHTML::fileAnchor(qsizetype index)
{
    return QStringLiteral("qf-") + QString::number(index);
}

QString ReviewHTML::page(const QList<DiffFile>& files, const QString& baseLabel, const QString& root, DiffLayout layout)
{
    if (files.isEmpty())
        return emptyPage(baseLabel);
    const BranchDiffSummary summary = BranchDiff::summary(files);
    QString body;
    body += QStringLiteral("<div class=\"review-head\">\n  <span class=\"count\">") + QString::number(summary.fileCount)
        + (summary.fileCount == 1 ? QStringLiteral(" file") : QStringLiteral(" files"))
        + QStringLiteral("</span>\n  <span class=\"plus\">+") + QString::number(summary.added) + QStringLiteral("</span>\n  <span class=\"minus\">");
    body += minus;
    body += QString::number(summary.removed) + QStringLiteral("</span>\n  <span class=\"base\">");
    Html::appendEscaped(body, baseLabel);
    body += u"</span>\n</div>";
    // Worked out once over the whole list, because the budget is shared between the files; the set
    // holds indexes into that list.
    const QSet<qsizetype> open = DiffDisclosure::expanded(files, disclosureBudget);
    for (qsizetype index = 0; index < files.size(); ++index)
        appendSection(body, files[index], index, root, layout, open.contains(index));
    return document(body, layout);
}

QString ReviewHTML::emptyPage(const QString& baseLabel)
{
    // The layout only sets the body's class here, as there are no diff rows to arrange.
    return document(QStringLiteral("<div class=\"review-empty\">No changes on this branch (") + Html::escaped(baseLabel) + QStringLiteral(").</div>"),
                    DiffLayout::inlineLayout);
}

QString ReviewHTML::errorPage(const QString& message)
{
    // Escaping makes markup in the message show as text, and the pre element keeps its line
    // breaks.
    return document(QStringLiteral("<div class=\"review-error\">Couldn't read the diff.</div>\n<pre class=\"source\"><code>")
                        + Html::escaped(message) + QStringLiteral("</code></pre>"),
                    DiffLayout::inlineLayout);
}

} // namespace orlo
