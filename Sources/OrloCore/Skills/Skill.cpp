/*
 * Reads a skill folder's SKILL.md and turns its front matter into a Skill with warnings about what
 * is lacking. The start of the file is read and decoded strictly as UTF-8, then split into lines
 * and parsed key by key. Unreadable or undecodable text yields no skill, while poor front matter
 * still yields one, with the folder's name standing in and a warning added.
 */
#include "OrloCore/Skills/Skill.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Skills/SkillFiles.h"

#include <QStringDecoder>

namespace orlo {

namespace {

// Each of these counts as a break by itself, so a carriage return and line feed pair yields an
// extra empty line, which the parser skips.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// The views point into text, which must outlive them. There is one more line than there are
// breaks, so even empty text gives one empty line.
QList<QStringView> lines(const QString& text)
{
    QList<QStringView> result;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (isLineBreak(all[i])) {
            result.append(all.mid(start, i - start));
            start = i + 1;
        }
    }
    result.append(all.mid(start));
    return result;
}

// Takes off one matching pair and handles no escapes. The size check keeps a lone quote from
// counting as both ends.
QString unquoted(const QString& value)
{
    if (value.size() >= 2) {
        const QChar first = value.front(), last = value.back();
        if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\''))
            return value.mid(1, value.size() - 2);
    }
    return value;
}

std::optional<QString> presentUnlessEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// Drops an incomplete UTF-8 sequence at the end of a cut-off read.
void dropPartialSequence(QByteArray& data)
{
    // Looks back for the lead byte of the last sequence. Data ending in E2 82 finds E2 at back 2,
    // which announces 3 bytes, so 2 are cut; with E2 82 AC the length equals back and all stays.
    for (qsizetype back = 1; back <= 4 && back <= data.size(); ++back) {
        const uchar byte = uchar(data.at(data.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        if (length > back)
            data.chop(back);
        return;
    }
}

} // namespace

std::optional<SkillFrontmatter> SkillFrontmatterParser::parse(const QString& text)
{
    const QList<QStringView> all = lines(text);
    if (all.isEmpty() || text::trimmedWhitespace(all.first()) != QLatin1String("---"))
        return std::nullopt;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (text::trimmedWhitespace(all[i]) == QLatin1String("---")) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return std::nullopt;

    SkillFrontmatter result;
    // Tells whether indented lines currently belong to "metadata"; each unindented line that is
    // not blank sets it anew.
    bool inMetadata = false;
    for (qsizetype i = 1; i < closing; ++i) {
        const QStringView line = all[i];
        if (text::trimmedWhitespace(line).isEmpty())
            continue;
        const bool indented = line.front() == u' ' || line.front() == u'\t';
        // Only the first colon separates, so "description: a: b" keeps "a: b" as its value.
        const qsizetype colon = line.indexOf(u':');
        const QString key = colon < 0 ? QString() : text::trimmedWhitespace(line.left(colon));
        if (key.isEmpty()) {
            if (!indented)
                inMetadata = false;
            continue;
        }
        const QString value = unquoted(text::trimmedWhitespace(line.mid(colon + 1)));
        if (indented) {
            if (inMetadata && key == QLatin1String("short-description"))
                result.shortDescription = presentUnlessEmpty(value);
            continue;
        }
        inMetadata = key == QLatin1String("metadata");
        // A repeated key overwrites the earlier one, and an empty repeat clears it.
        if (key == QLatin1String("name"))
            result.name = presentUnlessEmpty(value);
        else if (key == QLatin1String("description"))
            result.description = presentUnlessEmpty(value);
        else if (key == QLatin1String("user-invokable"))
            result.userInvokable = value == QLatin1String("true");
    }
    return result;
}

std::optional<Skill> Skill::read(const QString& directory, const SkillSource& source)
{
    std::optional<QByteArray> data = SkillFiles::readRegularFilePrefix(directory + QStringLiteral("/SKILL.md"), readLimit);
    if (!data)
        return std::nullopt;
    // Only a read that filled the limit may have been cut inside a character. A shorter file with
    // a broken end is left to fail decoding.
    if (data->size() >= readLimit)
        dropPartialSequence(*data);
    // Stateless makes an incomplete sequence at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;

    Skill skill;
    // Expects no trailing slash: "/a/b" gives "b", but "/a/b/" would give an empty name.
    const qsizetype slash = directory.lastIndexOf(QLatin1Char('/'));
    skill.directoryName = slash < 0 ? directory : directory.mid(slash + 1);
    const std::optional<SkillFrontmatter> front = SkillFrontmatterParser::parse(text);
    if (!front) {
        skill.warnings.append(SkillWarning::noFrontmatter());
    } else if (!front->name) {
        skill.warnings.append(SkillWarning::missingName());
    } else if (*front->name != skill.directoryName) {
        skill.warnings.append(SkillWarning::nameMismatch(*front->name, skill.directoryName));
    }
    skill.name = front && front->name ? *front->name : skill.directoryName;
    if (front)
        skill.description = front->description.value_or(front->shortDescription.value_or(QString()));
    // Also holds when there is no front matter, so such a skill carries two warnings.
    if (skill.description.isEmpty())
        skill.warnings.append(SkillWarning::missingDescription());
    skill.path = directory;
    skill.source = source;
    if (source.kind == SkillSource::Kind::library)
        skill.externalTarget = SkillFiles::readLink(directory);
    return skill;
}

} // namespace orlo
