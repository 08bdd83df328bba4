/*
 * Builds the model list locally, without starting a program. A base list comes from the settings
 * file or the alias table; ids configured in settings and environment variables are then appended
 * when the base list lacks them. Unreadable or undecodable settings simply drop out, leaving the
 * aliases and the process environment as sources. The order of the candidates decides the order of
 * the added options.
 */
#include "OrloShell/Accounts/ClaudeCodeModelDiscovery.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"

#include <QDir>

namespace orlo::ClaudeCodeModelDiscovery {

namespace {

// First letter of every word upper-case, the rest lower-case; words are
// separated by white space.
QString capitalised(const QString& piece)
{
    // Goes by code points instead of UTF-16 units, so a character stored as a surrogate pair
    // reaches the case conversion whole. White space is copied as it is and makes the next
    // character a word start.
    QString result;
    bool startOfWord = true;
    const QList<uint> codePoints = piece.toUcs4();
    for (uint c : codePoints) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (text::isWhitespaceOrNewline(c)) {
            result += character;
            startOfWord = true;
            continue;
        }
        result += startOfWord ? character.toUpper() : character.toLower();
        startOfWord = false;
    }
    return result;
}

} // namespace

std::optional<Settings> Settings::decode(const QByteArray& data)
{
    const auto document = json::parseObject(data);
    if (!document.ok())
        return std::nullopt;
    json::ObjectReader reader(*document);
    Settings settings;
    settings.availableModels = reader.optionalStringArray(QStringLiteral("availableModels"));
    settings.model = reader.optionalString(QStringLiteral("model"));
    settings.modelOverrides = reader.optionalStringMap(QStringLiteral("modelOverrides"));
    settings.env = reader.optionalStringMap(QStringLiteral("env"));
    // One listed key of the wrong type discards the whole file, including the keys that did read
    // well; an absent key only leaves its field empty.
    if (!reader.ok())
        return std::nullopt;
    return settings;
}

const QList<AgentModelOption>& aliases()
{
    // The first entry must stay the default one: list() takes it by position when the settings
    // bring their own models.
    static const QList<AgentModelOption> table{
        {QString(), QStringLiteral("Default"), QStringLiteral("Recommended for this account"), true},
        {QStringLiteral("best"), QStringLiteral("Best available"), QStringLiteral("Most capable model available"), false},
        {QStringLiteral("opus"), QStringLiteral("Opus"), QStringLiteral("Complex reasoning"), false},
        {QStringLiteral("sonnet"), QStringLiteral("Sonnet"), QStringLiteral("Daily coding"), false},
        {QStringLiteral("haiku"), QStringLiteral("Haiku"), QStringLiteral("Fast, focused work"), false},
        {QStringLiteral("opusplan"), QStringLiteral("Opus plan · Sonnet execution"), QStringLiteral("Hybrid planning mode"),
         false},
    };
    return table;
}

QString displayName(const QString& id)
{
    // "claude-opus-4-1" becomes "Claude Opus 4 1". Doubled or outer hyphens leave no gaps, as
    // empty pieces are skipped.
    QStringList words;
    for (const QString& piece : id.split(u'-', Qt::SkipEmptyParts)) {
        if (piece.compare(QStringLiteral("claude"), Qt::CaseInsensitive) == 0)
            words.append(QStringLiteral("Claude"));
        else
            words.append(capitalised(piece));
    }
    return words.join(u' ');
}

QList<AgentModelOption> list(const std::optional<QString>& configDir, const QMap<QString, QString>& environment,
                             const FileReader& read)
{
    // Unlike the account file, settings.json lies in the .claude folder, so the default adds that
    // folder to the home path.
    const QString path = configDir.value_or(QDir::homePath() + QStringLiteral("/.claude")) + QStringLiteral("/settings.json");
    std::optional<Settings> settings;
    if (read) {
        if (const auto data = read(path))
            settings = Settings::decode(*data);
    }

    QList<AgentModelOption> options;
    // The user's list replaces the aliases, but the default entry is kept in front. A present but
    // empty list therefore leaves only "Default", while an absent one brings the full table.
    if (settings && settings->availableModels) {
        options.append(aliases().front());
        for (const QString& model : *settings->availableModels)
            options.append(AgentModelOption{model, displayName(model), std::nullopt, model.isEmpty()});
    } else {
        options = aliases();
    }

    const QMap<QString, QString> settingsEnv = settings && settings->env ? *settings->env : QMap<QString, QString>{};
    // The settings' env wins over the process environment by mere presence: a key set there to an
    // empty string still hides the process value, and the empty candidate is skipped later.
    const auto fromSettingsOrProcess = [&](const QString& key) -> std::optional<QString> {
        if (settingsEnv.contains(key))
            return settingsEnv.value(key);
        if (environment.contains(key))
            return environment.value(key);
        return std::nullopt;
    };

    QList<std::optional<QString>> candidates;
    if (settings)
        candidates.append(settings->model);
    // Looked up in the settings' env alone, without the fall back to the process environment that
    // the tier variables below have.
    if (settingsEnv.contains(QStringLiteral("ANTHROPIC_MODEL")))
        candidates.append(settingsEnv.value(QStringLiteral("ANTHROPIC_MODEL")));
    for (const char* tier : {"OPUS", "SONNET", "HAIKU"})
        candidates.append(fromSettingsOrProcess(QStringLiteral("ANTHROPIC_DEFAULT_%1_MODEL").arg(QLatin1String(tier))));
    if (settings && settings->modelOverrides) {
        // The keys are the model ids to offer; the values they map to are not used here.
        for (auto it = settings->modelOverrides->cbegin(); it != settings->modelOverrides->cend(); ++it)
            candidates.append(it.key());
    }
    candidates.append(fromSettingsOrProcess(QStringLiteral("ANTHROPIC_CUSTOM_MODEL_OPTION")));

    for (const auto& candidate : candidates) {
        if (!candidate)
            continue;
        const QString id = text::trimmedWhitespaceAndNewlines(*candidate);
        if (id.isEmpty())
            continue;
        // Compares the trimmed id exactly, case included, against the options gathered so far,
        // those just added among them. With the alias table as base, a configured " opus " adds
        // nothing, and an id named by two variables appears once, at the place of the first.
        const bool known = std::any_of(options.cbegin(), options.cend(),
                                       [&](const AgentModelOption& option) { return option.id == id; });
        if (!known)
            options.append(AgentModelOption{id, displayName(id), QStringLiteral("Configured"), false});
    }
    return options;
}

} // namespace orlo::ClaudeCodeModelDiscovery
