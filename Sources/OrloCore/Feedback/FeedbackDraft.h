#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// What the user files: a bug report or a feature request. Each mirrors one
// issue form of the product's public tracker.
enum class FeedbackKind { bug, feature };

namespace FeedbackKinds {
// "bug" or "feature"; also the kind's identity.
QString rawValue(FeedbackKind kind);
std::optional<FeedbackKind> fromRawValue(const QString& raw);
// The tracker's form template: "bug_report.yml" or "feature_request.yml".
QString templateFile(FeedbackKind kind);
// "[Bug] " or "[Feature] ", each ending in one space.
QString titlePrefix(FeedbackKind kind);
} // namespace FeedbackKinds

// One question of a form. A question with options takes one option's text or
// stays empty.
struct FeedbackField {
    QString id;
    QString label;
    QStringList options;
    QString value;
    bool operator==(const FeedbackField&) const = default;
};

// One report being written: the title without the kind's prefix and the
// questions in form order.
struct FeedbackDraft {
    FeedbackKind kind = FeedbackKind::bug;
    QString title;
    QList<FeedbackField> fields;

    // The empty forms.
    static FeedbackDraft bug();
    static FeedbackDraft feature();

    // The value of the first field with that id; none when no field has it.
    std::optional<QString> value(const QString& id) const;
    // Sets the first field with that id, unchanged (not trimmed); no field is
    // added for an unknown id.
    void setValue(const QString& value, const QString& id);
    // The answers a report of this kind must have.
    QStringList requiredFieldIDs() const;
    // A title and every required answer that is not blank.
    bool isSubmittable() const;

    // The keyed JSON form: "kind", "title" and "fields" (each "id", "label",
    // "options", "value"); every key is required when reading.
    QByteArray toJson() const;
    static std::optional<FeedbackDraft> fromJson(const QByteArray& json);

    bool operator==(const FeedbackDraft&) const = default;
};

// Turns a filled form into the tracker issue's title, labels and Markdown body.
namespace IssueBodyRenderer {
inline const QString noResponse = QStringLiteral("_No response_");
// The trimmed title, after the kind's prefix unless it already starts with it.
QString title(const FeedbackDraft& draft);
// "bug", "triage" or "enhancement", "triage".
QStringList labels(FeedbackKind kind);
// One "### <label>" block per field with the trimmed answer or "_No response_".
QString body(const FeedbackDraft& draft);
} // namespace IssueBodyRenderer

// The operating system as reports name it: the distribution's own name, and
// the kernel release as its build when one is given.
namespace OSVersionName {
// "<pretty name>" or "<pretty name> (<build>)"; an empty build still adds "()".
QString current(const QString& prettyName, const std::optional<QString>& build = std::nullopt);
// The running system: its pretty name with the kernel release as the build.
// Every report and form writes this one line.
QString running();
} // namespace OSVersionName

// What pre-fills a bug report: the application's version and the system line,
// keyed by the bug form's question ids.
namespace FeedbackPrefill {
// "version" ("<version> (build <build>)" when a build is given) only when a
// version is given; "os" always.
QMap<QString, QString> environment(const std::optional<QString>& version, const std::optional<QString>& build,
                                   const QString& osVersion);
} // namespace FeedbackPrefill

} // namespace orlo
