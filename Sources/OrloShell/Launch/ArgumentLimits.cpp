/*
 * Tells before a launch whether Linux would accept a command line: fits() judges one string by its
 * UTF-8 size, and check() applies it to each argument and environment entry while adding up the
 * total.
 */
#include "ArgumentLimits.h"

#include <unistd.h>

namespace orlo::ArgumentLimits {

bool fits(const QString& argument)
{
    // UTF-8 never takes more than three bytes per UTF-16 unit.
    if (argument.size() * 3 <= maxArgumentBytes)
        return true;
    // 100,000 ASCII letters fail the quick test above (300,000) but take only 100,000 bytes, so
    // they fit.
    return argument.toUtf8().size() <= maxArgumentBytes;
}

std::optional<QString> check(const QString& executable, const QStringList& args, const QStringList& environment)
{
    // Each string costs its bytes, a terminating zero and a pointer: "ls" takes 2 + 1 + 8 = 11 on
    // a 64-bit system.
    qsizetype total = executable.toUtf8().size() + 1 + static_cast<qsizetype>(sizeof(char*));
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (!fits(args.at(i)))
            return QStringLiteral("Argument %1 is longer than the 128 KiB the system allows for one argument.").arg(i + 1);
        total += args.at(i).toUtf8().size() + 1 + static_cast<qsizetype>(sizeof(char*));
    }
    for (const QString& entry : environment) {
        if (!fits(entry))
            return QStringLiteral("The environment variable %1 is longer than the 128 KiB the system allows.")
                .arg(entry.section(QLatin1Char('='), 0, 0));
        total += entry.toUtf8().size() + 1 + static_cast<qsizetype>(sizeof(char*));
    }
    const long limit = sysconf(_SC_ARG_MAX);
    // sysconf answers -1 when it has no limit to give; the total then goes unchecked.
    if (limit > 0 && total > limit)
        return QStringLiteral("The command line and environment together are longer than the system allows (%1 bytes).").arg(limit);
    return std::nullopt;
}

} // namespace orlo::ArgumentLimits
