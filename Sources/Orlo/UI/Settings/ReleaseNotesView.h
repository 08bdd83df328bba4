#pragma once

#include "OrloCore/Releases/ReleaseNote.h"

#include <QDialog>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace orlo {

// What changed: the running version (after the previous one when an update is
// announced), the releases between them newest first, each category foldable.
class ReleaseNotesView : public QDialog {
    Q_OBJECT

public:
    static inline const QString emptyText = QStringLiteral("No release notes available for this version yet.");

    // The application's own list (releases.json); empty when it is missing or
    // does not decode.
    static QList<ReleaseNote> bundledNotes();
    // The symbol of a category's name ("circle" for names it does not know).
    static QString categorySymbol(const QString& name);

    // changelog: the product web site's "/changelog" page, when the build
    // names a web site ("View all versions" is offered only then).
    ReleaseNotesView(QList<ReleaseNote> notes, QString currentVersion, std::optional<QString> previousVersion,
                     std::optional<QUrl> changelog, std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);

    // The releases shown: the span, without those that have no categories.
    QList<ReleaseNote> shown() const;
    bool isFolded(const QString& version, const QString& category) const;
    void toggle(const QString& version, const QString& category);

    // Releases laid out so far: the first screenful at once, the rest a batch
    // per event-loop turn, so a long span opens without waiting for all of it.
    int builtReleases() const { return m_built; }
    static constexpr int releasesPerBatch = 12;

private:
    void rebuild();
    void buildBatch(quint64 generation);
    void addRelease(const ReleaseNote& note, bool first, bool several);

    QList<ReleaseNote> m_notes;
    QString m_current;
    std::optional<QString> m_previous;
    std::function<void(const QUrl&)> m_openUrl;
    QSet<QString> m_collapsed;
    QVBoxLayout* m_card = nullptr;
    QList<ReleaseNote> m_releases;
    int m_built = 0;
    quint64 m_generation = 0;
};

} // namespace orlo
