/*
 * Finds a title by cleaning each candidate message in turn and taking the first with text left.
 */
#include "SessionTitle.h"

#include "OrloCore/Foundation/Text.h"

#include <QRegularExpression>

namespace orlo::SessionTitle {

namespace {

const QList<QRegularExpression>& injectedBlocks()
{
    static const QList<QRegularExpression> blocks = [] {
        QList<QRegularExpression> list;
        for (const char* name : {"local-command-caveat", "command-name", "command-message", "command-args",
                                 "local-command-stdout", "system-reminder"}) {
            const QString n = QString::fromLatin1(name);
            // The lazy match stops at the first closing tag, so text between two blocks of one
            // kind survives; [\s\S] lets a block span lines.
            list.append(QRegularExpression(QStringLiteral("<") + n + QStringLiteral(">[\\s\\S]*?</") + n
                                               + QStringLiteral(">"),
                                           QRegularExpression::CaseInsensitiveOption));
        }
        return list;
    }();
    return blocks;
}

std::optional<QString> clean(const QString& message)
{
    QString text = message;
    // A space takes the block's place so that the words around it do not run together;
    // simplified() then collapses any surplus.
    for (const QRegularExpression& block : injectedBlocks())
        text.replace(block, QStringLiteral(" "));
    text = text.simplified();
    if (text.isEmpty())
        return std::nullopt;
    // 80 graphemes stay whole; 81 become 80 and the ellipsis.
    if (text::graphemeCount(text) <= maxLength)
        return text;
    return text::graphemePrefix(text, maxLength) + QChar(0x2026);
}

} // namespace

std::optional<QString> make(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (auto title = clean(candidate))
            return title;
    }
    return std::nullopt;
}

} // namespace orlo::SessionTitle
