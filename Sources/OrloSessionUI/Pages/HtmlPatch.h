#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace orlo {

// Takes a page's body from one rendering to the next in place by replacing
// only the run of elements that differ: one key typed into a long document
// then costs the page a paragraph, not a parse and layout of the whole body.
// Meant for the renderers' own markup, where every tag is one they wrote and
// all text is escaped; a body it cannot outline (a stray "<", an end tag
// that closes nothing open, a comment) has no outline, and the caller
// replaces the whole body.
class HtmlPatch {
public:
    HtmlPatch() = delete;

    struct Element {
        // Offsets into the body: the "<" of the start tag, just after it,
        // the "<" of the end tag and just after that (both at contentStart
        // for an element without an end tag, such as <hr>).
        qsizetype start = 0;
        qsizetype contentStart = 0;
        qsizetype closeStart = 0;
        qsizetype end = 0;
        qsizetype nameLength = 0;
        // Index of the enclosing element, -1 for the body itself.
        int parent = -1;
        // Its place among the enclosing element's elements, from 0.
        int ordinal = 0;
        // Index of the first element after it and everything inside it.
        int next = 0;
        bool operator==(const Element&) const = default;
    };
    // A body's elements in document order.
    using Outline = QList<Element>;

    static std::optional<Outline> outline(QStringView body);

    // One run of an element's content replaced: everything between two of
    // its elements (or its start or end) becomes html.
    struct Change {
        // Element places from the body down to the element whose content
        // changes; empty for the body itself.
        QList<int> path;
        // Its tag name and how many elements it holds before the change,
        // for the page to check it has the element meant.
        QString containerName;
        int childCount = 0;
        // The last element kept before the run and the first kept after it
        // (their places before the change), -1 for none.
        int before = -1;
        int after = -1;
        QString html;
        bool operator==(const Change&) const = default;
    };

    // The changes taking a page showing oldBody to newBody, in document
    // order: elements equal in both stay, a large element whose start tag
    // stayed is changed inside, every other run is replaced. Equal bodies
    // need none.
    static QList<Change> between(QStringView oldBody, const Outline& oldOutline, QStringView newBody, const Outline& newOutline);

    // A script that applies the changes to the page and evaluates to true;
    // false, having touched nothing, when the page's body does not hold the
    // elements the changes are for.
    static QString script(const QList<Change>& changes);
};

} // namespace orlo
