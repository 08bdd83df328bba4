/*
 * Builds the web and mail addresses for feedback from the configured endpoints. The hard part is
 * newIssueURL(), which must keep the browser address within prefillLimit characters. Short answers
 * go straight through buildURL() and are measured once; longer ones are first reduced to tables of
 * encoded sizes, so that trying a cut costs sums rather than a new encoding. The sums hold only
 * while isUnreserved() and utf8Bytes() agree with what encodedQuery() produces.
 */
#include "OrloCore/Feedback/FeedbackDestination.h"

#include "OrloCore/Foundation/Text.h"

#include <vector>

namespace orlo {

namespace {

bool isBlank(QStringView text)
{
    return text::trimmedWhitespaceAndNewlines(text).isEmpty();
}

// Strips a whole run of slashes at the end, so repoURL() can add its own one without doubling it.
QString withoutTrailingSlash(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

} // namespace

FeedbackDestination::FeedbackDestination(FeedbackEndpoints endpoints)
    : m_endpoints(std::move(endpoints))
{
}

QString FeedbackDestination::owner() const
{
    return m_endpoints.repository.section(QLatin1Char('/'), 0, 0);
}

// The part between the first and second slash: "a/b" gives "b", and a repository without a slash
// gives an empty text.
QString FeedbackDestination::repo() const
{
    return m_endpoints.repository.section(QLatin1Char('/'), 1, 1);
}

QUrl FeedbackDestination::repoURL() const
{
    return QUrl(withoutTrailingSlash(m_endpoints.webOrigin) + QLatin1Char('/') + slug());
}

QUrl FeedbackDestination::discussionsURL() const
{
    return QUrl(repoURL().toString() + QStringLiteral("/discussions"));
}

QString FeedbackDestination::verificationPageLabel() const
{
    return QUrl(m_endpoints.webOrigin).host() + QStringLiteral("/login/device");
}

std::optional<QUrl> FeedbackDestination::supportMailURL(const std::optional<QString>& subject) const
{
    if (!m_endpoints.hasSupport())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(m_endpoints.supportEmail);
    // The query arrives percent-encoded; StrictMode keeps its escapes, where DecodedMode would
    // turn "%20" into "%2520".
    if (subject && !isBlank(*subject))
        url.setQuery(encodedQuery({{QStringLiteral("subject"), *subject}}), QUrl::StrictMode);
    return url;
}

// toPercentEncoding() escapes each byte outside the unreserved ASCII set, so the result is pure
// ASCII and fromLatin1() loses nothing. A value "a&b" becomes "a%26b" and cannot split the pair.
QString FeedbackDestination::encodedQuery(const QList<std::pair<QString, QString>>& items)
{
    QStringList pairs;
    for (const auto& [name, value] : items)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

std::optional<QUrl> FeedbackDestination::buildURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                                                  const std::optional<QString>& title) const
{
    QList<std::pair<QString, QString>> items{{QStringLiteral("template"), FeedbackKinds::templateFile(kind)}};
    if (title && !isBlank(*title))
        items.append({QStringLiteral("title"), *title});
    for (auto it = prefill.cbegin(); it != prefill.cend(); ++it) { // keys in ascending order
        // Blankness only decides whether an answer is sent; one that is sent keeps its surrounding
        // whitespace, as the measured sizes assume.
        if (!isBlank(it.value()))
            items.append({it.key(), it.value()});
    }
    QUrl url(repoURL().toString() + QStringLiteral("/issues/new"));
    url.setQuery(encodedQuery(items), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

namespace {

// Characters a query item keeps as they are; every other byte of the UTF-8
// form becomes "%XX".
bool isUnreserved(char32_t c)
{
    // The same set that QUrl::toPercentEncoding() leaves alone by default; a difference would make
    // the measured lengths wrong.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~';
}

int utf8Bytes(char32_t c)
{
    // U+2026 lies between 0x800 and 0x10000: three bytes, so nine characters once escaped.
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

qsizetype encodedLength(QStringView text)
{
    qsizetype length = 0;
    for (const char32_t c : text.toUcs4())
        length += isUnreserved(c) ? 1 : 3 * utf8Bytes(c);
    return length;
}

// One pre-filled answer with, at each grapheme's end, the UTF-16 offset and
// the sizes of the prefix up to it, so a cut is measured without encoding it.
struct MeasuredAnswer {
    // At the end of one grapheme: its UTF-16 offset, and the percent-encoded
    // length and the UTF-8 size of the prefix it ends.
    struct End {
        qsizetype offset = 0;
        qsizetype encoded = 0;
        qsizetype utf8 = 0;
    };
    QString value;
    bool blank = true;
    std::vector<End> ends;
    qsizetype encodedSize() const { return ends.empty() ? 0 : ends.back().encoded; }
    qsizetype utf8Size() const { return ends.empty() ? 0 : ends.back().utf8; }

    explicit MeasuredAnswer(const QString& text)
        : value(text)
        , blank(text::trimmedWhitespaceAndNewlines(text).isEmpty())
    {
        // A grapheme holds at least one UTF-16 unit, so the unit count is an upper bound.
        ends.reserve(size_t(value.size()));
        End sum;
        qsizetype at = 0;
        const QChar* chars = value.constData();
        // The sums run on across graphemes, so a stored End describes the whole prefix. For "a"
        // followed by U+2026 the entries are offset 1, encoded 1, utf8 1 and offset 2, encoded 10,
        // utf8 4.
        text::forEachGrapheme(value, [&](qsizetype, qsizetype end) {
            for (; at < end; ++at) {
                char32_t c = chars[at].unicode();
                // A surrogate pair is one character of four UTF-8 bytes; counted by halves it
                // would come to six.
                if (QChar::isHighSurrogate(c) && at + 1 < end && chars[at + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(chars[at], chars[at + 1]);
                    ++at;
                }
                const int bytes = utf8Bytes(c);
                sum.encoded += isUnreserved(c) ? 1 : 3 * bytes;
                sum.utf8 += bytes;
            }
            sum.offset = end;
            ends.push_back(sum);
        });
    }
};

} // namespace

QUrl FeedbackDestination::newIssueURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                                      const std::optional<QString>& title) const
{
    const auto length = [](const QUrl& url) { return url.toString(QUrl::FullyEncoded).size(); };
    // Short answers: the whole form as it is.
    qsizetype given = 0;
    for (const QString& value : prefill)
        given += value.size();
    // A UTF-16 unit takes up to three bytes, a surrogate pair four for its two units, so nine per
    // unit is the bound. Up to 888 units pass (888 * 9 = 7992); the address is still measured,
    // since origin, keys and title add to it.
    if (given * 9 <= prefillLimit) { // at most nine characters for each encoded one
        const std::optional<QUrl> url = buildURL(kind, prefill, title);
        if (!url)
            return repoURL();
        if (length(*url) <= prefillLimit)
            return *url;
    }
    // The address without answers, and each answer's measure: every pass, the
    // first one too, sums lengths instead of encoding the answers.
    std::optional<QUrl> url;
    const std::optional<QUrl> bare = buildURL(kind, {}, title);
    if (!bare)
        return repoURL();
    const qsizetype bareLength = length(*bare);
    QMap<QString, MeasuredAnswer> answers;
    QMap<QString, qsizetype> budgets;
    for (auto it = prefill.cbegin(); it != prefill.cend(); ++it) {
        MeasuredAnswer answer(it.value());
        // A budget equal to the grapheme count means uncut, so the first pass tries the full
        // answers.
        budgets.insert(it.key(), qsizetype(answer.ends.size()));
        answers.insert(it.key(), std::move(answer));
    }
    const qsizetype markerUtf8 = truncationMarker.toUtf8().size();
    const qsizetype markerEncoded = encodedLength(truncationMarker);
    for (bool first = true;; first = false) {
        if (!first) {
            auto largest = budgets.end();
            for (auto it = budgets.begin(); it != budgets.end(); ++it) {
                if (it.value() > 0 && (largest == budgets.end() || it.value() > largest.value()))
                    largest = it;
            }
            // No budget is left to halve and the address is still too long, as with an overlong
            // title.
            if (largest == budgets.end())
                return repoURL();
            // Only the largest budget is halved, the first key winning a tie: 3000 and 1000 become
            // 1500 and 1000, then 750 and 1000, then 750 and 500. Integer division takes 1 to 0,
            // so the loop is bound to end.
            largest.value() /= 2;
        }
        qsizetype total = bareLength;
        QMap<QString, qsizetype> cuts; // the graphemes kept of each cut answer
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            const MeasuredAnswer& answer = it.value();
            const qsizetype budget = budgets.value(it.key());
            // -1 marks a blank answer, which buildURL() drops together with its key; it adds
            // nothing unless a cut below puts the marker in its place.
            qsizetype itemLength = answer.blank ? -1 : answer.encodedSize();
            if (budget < qsizetype(answer.ends.size())) {
                // The marker itself is 54 bytes of UTF-8, so an answer of 54 bytes or fewer stays
                // whole even when its budget reaches 0.
                const qsizetype keptUtf8 = budget > 0 ? answer.ends[size_t(budget - 1)].utf8 : 0;
                // Only a cut that is smaller than the answer replaces it.
                if (keptUtf8 + markerUtf8 < answer.utf8Size()) {
                    cuts.insert(it.key(), budget);
                    itemLength = (budget > 0 ? answer.ends[size_t(budget - 1)].encoded : 0) + markerEncoded;
                }
            }
            if (itemLength >= 0) // "&" name "=" value
                total += 2 + encodedLength(it.key()) + itemLength;
        }
        if (total > prefillLimit)
            continue;
        QMap<QString, QString> cut;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            // Offsets lie at grapheme ends, so left() never splits a surrogate pair or a combining
            // sequence; with nothing kept the marker stands alone.
            const auto kept = cuts.constFind(it.key());
            cut.insert(it.key(), kept == cuts.cend() ? it->value
                                                     : QStringView(it->value).left(*kept > 0 ? it->ends[size_t(*kept - 1)].offset : 0).toString()
                                                           + truncationMarker);
        }
        url = buildURL(kind, cut, title);
        if (!url)
            return repoURL();
        // The real address decides; if it still exceeds the limit, the loop goes on to halve
        // again.
        if (length(*url) <= prefillLimit)
            return *url;
    }
}

// Only headline and body depend on the kind; issue 12 gives the link text "Open #12 on GitHub"
// with its arrow.
FeedbackConfirmation::FeedbackConfirmation(FeedbackKind kind, int issueNumber)
    : headline(kind == FeedbackKind::bug ? QStringLiteral("Thanks \u2014 that's filed")
                                         : QStringLiteral("Thanks \u2014 that's on the list"))
    , body(kind == FeedbackKind::bug
               ? QStringLiteral("Bug reports go straight to triage. Watch the issue for updates.")
               : QStringLiteral("Feature requests are read and weighed against what's already planned. No promises, but it's seen."))
    , linkLabel(QStringLiteral("Open #") + QString::number(issueNumber) + QStringLiteral(" on GitHub \u2192"))
{
}

} // namespace orlo
