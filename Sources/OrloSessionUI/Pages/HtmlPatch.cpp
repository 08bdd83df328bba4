/*
 * Works out how to turn one HTML body into another by replacing only the parts that differ. Each
 * body is first parsed into a flat outline of elements with their offsets; the comparison then
 * pairs up elements that can stay and records what lies between the pairs as changes. The changes
 * finally become a script that finds its places in the live page by child indexes and returns
 * false, touching nothing, when the page does not have the expected shape. Markup the simple
 * parser cannot follow yields no outline.
 */
#include "HtmlPatch.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <optional>

namespace orlo {

namespace {

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
}

bool isVoid(QStringView name)
{
    static const QStringView names[] = {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img",
                                        u"input", u"link", u"meta", u"source", u"track", u"wbr"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The ">" closing the tag opened at from, skipping quoted attribute values;
// -1 when there is none.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    // A null character means outside quotes. In <a title="x>y"> the first ">" is skipped because
    // the quote is still open.
    QChar quote;
    for (qsizetype i = from; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

bool sameText(QStringView a, QStringView b)
{
    // The sizes are compared first, so the byte comparison never reads past the shorter text.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0;
}

// How far ahead of a difference the two lists of elements are searched for
// a pair of equal elements to carry on from.
constexpr int lookAhead = 16;
// An element shorter than this is replaced whole rather than changed inside.
constexpr qsizetype changedInside = 1024;

// One side of the comparison: a body, its outline and one of its elements
// (-1 for the body) with that element's elements.
struct Level {
    QStringView body;
    const HtmlPatch::Outline* outline = nullptr;
    int element = -1;
    QList<int> children;

    Level(QStringView body, const HtmlPatch::Outline& outline, int element)
        : body(body), outline(&outline), element(element)
    {
        const int last = element < 0 ? int(outline.size()) : outline[element].next;
        // An element's next is the index just after all its descendants, so this visits direct
        // children only. For <p><b></b></p><p></p> the outline holds p, b, p with next 2, 2, 3,
        // and the body's children are 0 and 2.
        for (int i = element + 1; i < last; i = outline[i].next)
            children.append(i);
    }

    qsizetype size() const { return children.size(); }
    const HtmlPatch::Element& child(qsizetype i) const { return (*outline)[children[i]]; }
    QStringView text(qsizetype i) const { return body.sliced(child(i).start, child(i).end - child(i).start); }
    QStringView startTag(qsizetype i) const { return body.sliced(child(i).start, child(i).contentStart - child(i).start); }
    // The content between child `after` and child `before` (-1 and size()
    // for the element's start and end).
    qsizetype gapStart(qsizetype after) const
    {
        return after >= 0 ? child(after).end : element < 0 ? 0 : (*outline)[element].contentStart;
    }
    qsizetype gapEnd(qsizetype before) const
    {
        return before < size() ? child(before).start : element < 0 ? body.size() : (*outline)[element].closeStart;
    }
};

// A pair of elements, one of each side, that stay in the page: equal, or
// changed inside.
struct Anchor {
    qsizetype before = 0;
    qsizetype after = 0;
    bool inside = false;
};

// Appends the changes for one pair of containers, then goes into the pairs that stay but differ
// inside. The path leads from the body to the old container by child indexes.
void compare(const Level& old, const Level& now, const QList<int>& path, QList<HtmlPatch::Change>& changes)
{
    const auto same = [&](qsizetype i, qsizetype j) { return sameText(old.text(i), now.text(j)); };
    // The pairs that stay, in order, ending with the two ends.
    QList<Anchor> anchors;
    // Example: old children A B C and new A X B C pair A with A, then B with B one step ahead,
    // then C with C. The only gap that differs is the one between A and B, so the single change
    // inserts X there.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < old.size() && j < now.size()) {
        if (same(i, j)) {
            anchors.append({i++, j++, false});
            continue;
        }
        // The element itself stays in the page, so its start tag must match exactly: nothing would
        // update its attributes. The last condition leaves out elements without content, which
        // have no inside to change.
        if (old.child(i).end - old.child(i).start >= changedInside && now.child(j).end - now.child(j).start >= changedInside
            && sameText(old.startTag(i), now.startTag(j)) && old.child(i).closeStart > old.child(i).contentStart) {
            anchors.append({i++, j++, true});
            continue;
        }
        // The nearest pair of equal elements ahead; the rest differs when
        // there is none.
        std::optional<Anchor> next;
        // The distance counts the elements skipped on both sides together, so the pair that gives
        // up the fewest wins. With a limit of 32, one search compares at most 560 pairs.
        for (int distance = 1; distance <= 2 * lookAhead && !next; ++distance) {
            for (int skipped = 0; skipped <= distance && !next; ++skipped) {
                const qsizetype k = i + skipped;
                const qsizetype l = j + distance - skipped;
                if (k < old.size() && l < now.size() && same(k, l))
                    next = Anchor{k, l, false};
            }
        }
        if (!next)
            break;
        anchors.append(*next);
        i = next->before + 1;
        j = next->after + 1;
    }
    // The closing pair stands one past the last child on both sides, so the content after the last
    // pair is compared too, and a container without children is compared as one gap.
    anchors.append({old.size(), now.size(), false});

    qsizetype previousOld = -1;
    qsizetype previousNew = -1;
    for (const Anchor& anchor : anchors) {
        const qsizetype oldFrom = old.gapStart(previousOld);
        const qsizetype newFrom = now.gapStart(previousNew);
        // A gap holds loose text as well as the elements that found no partner, so a change in
        // text alone is noticed.
        const QStringView oldRun = old.body.sliced(oldFrom, old.gapEnd(anchor.before) - oldFrom);
        const QStringView newRun = now.body.sliced(newFrom, now.gapEnd(anchor.after) - newFrom);
        if (!sameText(oldRun, newRun)) {
            HtmlPatch::Change change;
            change.path = path;
            change.containerName = old.element < 0 ? QStringLiteral("body")
                                                   : old.body.sliced((*old.outline)[old.element].start + 1,
                                                                     (*old.outline)[old.element].nameLength)
                                                         .toString();
            // Lets the script recognise a container that no longer has the children these indexes
            // were counted on.
            change.childCount = int(old.size());
            change.before = int(previousOld);
            // Both neighbours are old child indexes, since the script looks them up in the page
            // before changing it; -1 stands for the container's start or end.
            change.after = anchor.before < old.size() ? int(anchor.before) : -1;
            change.html = newRun.toString();
            changes.append(std::move(change));
        }
        if (anchor.inside) {
            QList<int> inner = path;
            // The old index again, even when the new element sits at another place.
            inner.append(int(anchor.before));
            compare(Level(old.body, *old.outline, old.children[anchor.before]),
                    Level(now.body, *now.outline, now.children[anchor.after]), inner, changes);
        }
        previousOld = anchor.before;
        previousNew = anchor.after;
    }
}

} // namespace

// Reads the body once from "<" to "<" and gives the elements in the order of their start tags.
// Anything that does not nest exactly gives no outline, since wrong offsets or child counts would
// send changes to the wrong place.
std::optional<HtmlPatch::Outline> HtmlPatch::outline(QStringView body)
{
    Outline elements;
    // The elements still open, and how many elements each holds so far
    // (the body's count first).
    QList<int> open;
    QList<int> counts{0};
    qsizetype at = 0;
    while ((at = body.indexOf(u'<', at)) >= 0) {
        const qsizetype close = tagEnd(body, at + 1);
        if (close < 0)
            return std::nullopt;
        if (at + 1 < body.size() && body[at + 1] == u'/') {
            if (open.isEmpty())
                return std::nullopt;
            Element& element = elements[open.last()];
            // A closing tag must repeat the name of the innermost open element letter for letter;
            // <b><i></b> is refused.
            if (body.sliced(at + 2, close - at - 2) != body.sliced(element.start + 1, element.nameLength))
                return std::nullopt;
            element.closeStart = at;
            element.end = close + 1;
            // Everything added since the start tag is a descendant, so the current size is the
            // index of the first element after it.
            element.next = int(elements.size());
            open.removeLast();
            counts.removeLast();
        } else {
            qsizetype nameEnd = at + 1;
            while (nameEnd < close && isNameCharacter(body[nameEnd]))
                ++nameEnd;
            const QStringView name = body.sliced(at + 1, nameEnd - at - 1);
            // Comments and declarations such as "<!--" have no name by this reading, so a body
            // holding one gets no outline.
            if (name.isEmpty() || (nameEnd < close && body[nameEnd] != u' ' && body[nameEnd] != u'/'))
                return std::nullopt;
            Element element;
            element.start = at;
            element.contentStart = close + 1;
            element.nameLength = name.size();
            element.parent = open.isEmpty() ? -1 : open.last();
            // The place among the parent's children: the count before this element, which is then
            // raised for the next one.
            element.ordinal = counts.last()++;
            if (body[close - 1] == u'/' || isVoid(name)) {
                // With no closing tag, the content is empty and the element ends with its start
                // tag. It is not in the list yet, hence the 1 added for next.
                element.closeStart = element.end = element.contentStart;
                element.next = int(elements.size()) + 1;
                elements.append(element);
            } else {
                open.append(int(elements.size()));
                counts.append(0);
                // closeStart, end and next are still to be filled in, when the closing tag
                // arrives.
                elements.append(element);
            }
        }
        at = close + 1;
    }
    if (!open.isEmpty())
        return std::nullopt;
    return elements;
}

// Each outline must come from the body passed with it, as its offsets cut pieces out of that text.
// Equal bodies give an empty list.
QList<HtmlPatch::Change> HtmlPatch::between(QStringView oldBody, const Outline& oldOutline, QStringView newBody,
                                           const Outline& newOutline)
{
    QList<Change> changes;
    compare(Level(oldBody, oldOutline, -1), Level(newBody, newOutline, -1), {}, changes);
    return changes;
}

QString HtmlPatch::script(const QList<Change>& changes)
{
    // Every element is found before anything changes: a change may add or
    // remove elements another one counts.
    static const QString apply = QStringLiteral(R"JS((function (changes) {
  var steps = [];
  for (var k = 0; k < changes.length; ++k) {
    var change = changes[k], c = document.body;
    for (var i = 0; i < change[0].length && c; ++i)
      c = c.children[change[0][i]];
    if (!c || c.localName !== change[1] || c.children.length !== change[2])
      return false;
    steps.push([c, change[3] < 0 ? null : c.children[change[3]], change[4] < 0 ? null : c.children[change[4]], change[5]]);
  }
  steps.forEach(function (step) {
    var range = document.createRange();
    if (step[1]) range.setStartAfter(step[1]); else range.setStart(step[0], 0);
    if (step[2]) range.setEndBefore(step[2]); else range.setEnd(step[0], step[0].childNodes.length);
    range.deleteContents();
    if (step[3]) range.insertNode(range.createContextualFragment(step[3]));
  });
  return true;
})()JS");
    QJsonArray list;
    for (const Change& change : changes) {
        QJsonArray path;
        for (const int step : change.path)
            path.append(step);
        // The script reads these six values by position, 0 to 5, so the order here and there must
        // agree.
        list.append(QJsonArray{path, change.containerName, change.childCount, change.before, change.after, change.html});
    }
    // The function's text ends with the opening parenthesis of its call, so the JSON list becomes
    // the argument and the script's value is the function's true or false. An empty list gives
    // true.
    return apply + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + QStringLiteral(")");
}

} // namespace orlo
