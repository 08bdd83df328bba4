/*
 * Defines the two feedback forms, keeps their answers and turns a draft into the parts of an
 * issue. bug() and feature() lay out the questions, value() and setValue() reach them by id,
 * isSubmittable() checks the required ones, and IssueBodyRenderer makes the title, labels and
 * body. The ids tie these together: requiredFieldIDs() and FeedbackPrefill::environment() spell
 * them out again, so an id changed in one place must change in the others. toJson() and fromJson()
 * carry a draft to text and back.
 */
#include "OrloCore/Feedback/FeedbackDraft.h"

#include "OrloCore/Foundation/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace orlo {

// These words are stored by toJson() and read back by fromRawValue(); changing one makes drafts
// saved earlier unreadable.
QString FeedbackKinds::rawValue(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("bug") : QStringLiteral("feature");
}

// The match is exact and case-sensitive: "Bug" gives none, and fromJson() then rejects the whole
// draft.
std::optional<FeedbackKind> FeedbackKinds::fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("bug"))
        return FeedbackKind::bug;
    if (raw == QLatin1String("feature"))
        return FeedbackKind::feature;
    return std::nullopt;
}

// Sent as the "template" item of the new-issue address, so the names must match the form files in
// the repository.
QString FeedbackKinds::templateFile(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("bug_report.yml") : QStringLiteral("feature_request.yml");
}

QString FeedbackKinds::titlePrefix(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("[Bug] ") : QStringLiteral("[Feature] ");
}

namespace {

bool isBlank(QStringView text)
{
    return text::trimmedWhitespaceAndNewlines(text).isEmpty();
}

// The initializer follows the member order id, label, options, value; the answer starts empty, and
// so do the options unless given.
FeedbackField question(const char* id, const char* label, QStringList options = {})
{
    return {QString::fromUtf8(id), QString::fromUtf8(label), std::move(options), {}};
}

} // namespace

FeedbackDraft FeedbackDraft::bug()
{
    // The order of the questions is also the order of the sections in the issue body.
    return {FeedbackKind::bug,
            {},
            {question("version", "Orlo Version"), question("os", "Operating System"),
             question("agent", "Agent",
                      {QStringLiteral("Claude Code"), QStringLiteral("Codex"), QStringLiteral("Ollama local model"),
                       QStringLiteral("Multiple / Not specific"), QStringLiteral("No agent involved")}),
             question("context", "Where in Orlo",
                      {QStringLiteral("Agent panel"), QStringLiteral("Home"), QStringLiteral("Sidebar / Spaces"),
                       QStringLiteral("Browser panel"), QStringLiteral("Review / diff"), QStringLiteral("Skills"),
                       QStringLiteral("Memory"), QStringLiteral("Notch / notifications"), QStringLiteral("Sky view"),
                       QStringLiteral("Break overlay"), QStringLiteral("Settings"), QStringLiteral("Onboarding"),
                       QStringLiteral("Updating"), QStringLiteral("Other / not sure")}),
             question("description", "What happened?"), question("steps", "Steps to reproduce")}};
}

FeedbackDraft FeedbackDraft::feature()
{
    // "problem" and "area" are the required ids here; this form has no "version" or "os" question,
    // so setValue() ignores those two keys.
    return {FeedbackKind::feature,
            {},
            {question("problem", "Problem or motivation"), question("solution", "Proposed solution"),
             question("alternatives", "Alternatives you've tried"),
             question("area", "Area",
                      {QStringLiteral("Agent panels / terminal"), QStringLiteral("Home"),
                       QStringLiteral("Spaces, Projects & identities"), QStringLiteral("Parallel agents / worktrees"),
                       QStringLiteral("Session history & search"), QStringLiteral("Skills"), QStringLiteral("Memory"),
                       QStringLiteral("Notifications / notch"), QStringLiteral("Review & diffs"),
                       QStringLiteral("Browser panels"), QStringLiteral("Settings & appearance"),
                       QStringLiteral("Onboarding"), QStringLiteral("Other")})}};
}

// None means the draft has no such question, while an empty text means it is not answered yet.
// With duplicate ids the first one counts, as in setValue().
std::optional<QString> FeedbackDraft::value(const QString& id) const
{
    for (const FeedbackField& field : fields) {
        if (field.id == id)
            return field.value;
    }
    return std::nullopt;
}

// An id the draft does not have changes nothing and is not reported.
void FeedbackDraft::setValue(const QString& value, const QString& id)
{
    for (FeedbackField& field : fields) {
        if (field.id == id) {
            field.value = value;
            return;
        }
    }
}

// Each id must exist in the matching form above: a required id without a field reads as blank and
// keeps isSubmittable() false for good.
QStringList FeedbackDraft::requiredFieldIDs() const
{
    if (kind == FeedbackKind::bug)
        return {QStringLiteral("version"), QStringLiteral("os"), QStringLiteral("description")};
    return {QStringLiteral("problem"), QStringLiteral("area")};
}

bool FeedbackDraft::isSubmittable() const
{
    if (isBlank(title))
        return false;
    for (const QString& id : requiredFieldIDs()) {
        // A required question absent from the draft, possible after fromJson(), counts as blank
        // rather than being skipped.
        if (isBlank(value(id).value_or(QString())))
            return false;
    }
    return true;
}

// Labels and options are written along with the answers, so a restored draft shows the questions
// as they were when saved, not as bug() or feature() define them now.
QByteArray FeedbackDraft::toJson() const
{
    QJsonArray list;
    for (const FeedbackField& field : fields) {
        list.append(QJsonObject{{QStringLiteral("id"), field.id},
                                {QStringLiteral("label"), field.label},
                                {QStringLiteral("options"), QJsonArray::fromStringList(field.options)},
                                {QStringLiteral("value"), field.value}});
    }
    const QJsonObject object{{QStringLiteral("kind"), FeedbackKinds::rawValue(kind)},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("fields"), list}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// All or nothing: a wrong type in one field or option discards the draft instead of restoring part
// of it. Unknown extra keys are ignored, and the ids are not compared with those of the forms.
std::optional<FeedbackDraft> FeedbackDraft::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-text kind reads as an empty string, which fromRawValue() turns into none.
    const std::optional<FeedbackKind> kind = FeedbackKinds::fromRawValue(object.value(QStringLiteral("kind")).toString());
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue list = object.value(QStringLiteral("fields"));
    if (!kind || !title.isString() || !list.isArray())
        return std::nullopt;
    FeedbackDraft draft{*kind, title.toString(), {}};
    for (const QJsonValue& item : list.toArray()) {
        // An entry that is not an object becomes an empty one, whose undefined id fails the check
        // below.
        const QJsonObject field = item.toObject();
        const QJsonValue id = field.value(QStringLiteral("id")), label = field.value(QStringLiteral("label")),
                         options = field.value(QStringLiteral("options")), value = field.value(QStringLiteral("value"));
        if (!id.isString() || !label.isString() || !options.isArray() || !value.isString())
            return std::nullopt;
        QStringList texts;
        for (const QJsonValue& option : options.toArray()) {
            if (!option.isString())
                return std::nullopt;
            texts.append(option.toString());
        }
        draft.fields.append({id.toString(), label.toString(), texts, value.toString()});
    }
    return draft;
}

QString IssueBodyRenderer::title(const FeedbackDraft& draft)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(draft.title);
    const QString prefix = FeedbackKinds::titlePrefix(draft.kind);
    // Compared without the prefix's trailing space, so "[Bug]crash" is kept as typed while "crash"
    // becomes "[Bug] crash". Case matters: "[bug] crash" gets a second prefix.
    if (trimmed.startsWith(text::trimmedWhitespace(prefix)))
        return trimmed;
    return prefix + trimmed;
}

QStringList IssueBodyRenderer::labels(FeedbackKind kind)
{
    if (kind == FeedbackKind::bug)
        return {QStringLiteral("bug"), QStringLiteral("triage")};
    return {QStringLiteral("enhancement"), QStringLiteral("triage")};
}

QString IssueBodyRenderer::body(const FeedbackDraft& draft)
{
    QStringList blocks;
    for (const FeedbackField& field : draft.fields) {
        // Only the rendered copy is trimmed; the draft keeps the answer as typed. A
        // whitespace-only answer comes out as noResponse, so its heading still has text below it.
        const QString answer = text::trimmedWhitespaceAndNewlines(field.value);
        blocks.append(QStringLiteral("### ") + field.label + QStringLiteral("\n\n")
                      + (answer.isEmpty() ? noResponse : answer) + QLatin1Char('\n'));
    }
    // A block already ends in a newline, so joining with one more leaves an empty line before the
    // next heading.
    return blocks.join(QLatin1Char('\n'));
}

// The name "Linux" with build "abc" gives "Linux (abc)"; without a build the name stands alone.
QString OSVersionName::current(const QString& prettyName, const std::optional<QString>& build)
{
    return build ? prettyName + QStringLiteral(" (") + *build + QLatin1Char(')') : prettyName;
}

QString OSVersionName::running()
{
    // The kernel version takes the place of the build.
    return current(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

// The keys are the ids of the first two questions of bug(). Version "1.2" with build "34" gives
// "1.2 (build 34)".
QMap<QString, QString> FeedbackPrefill::environment(const std::optional<QString>& version,
                                                    const std::optional<QString>& build, const QString& osVersion)
{
    QMap<QString, QString> prefill;
    // Without a version the entry is left out and the build is dropped too, since it has no place
    // of its own; "os" is set either way.
    if (version)
        prefill.insert(QStringLiteral("version"), build ? *version + QStringLiteral(" (build ") + *build + QLatin1Char(')') : *version);
    prefill.insert(QStringLiteral("os"), osVersion);
    return prefill;
}

} // namespace orlo
