#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orlo {

// A compact popover of one memory card: who wrote it, its objective, status,
// next step, decisions, gotchas and touched files, with Resume (when given)
// and Transcript. The card file supplies the fields; the fallbacks stand in
// for what it cannot (no file, no parse, a field it lacks). Its age stays
// current while it shows. Closing is the host's.
class MemoryCardPopoverView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString author;
        std::optional<QString> model;
        QString branch;
        QDateTime createdAt;
        std::optional<QString> fallbackObjective;
        std::optional<QString> fallbackStatus;
        std::optional<QString> fallbackNext;
        std::optional<QString> markdown;
    };

    MemoryCardPopoverView(Content content, std::function<void()> onResume, std::function<void()> onTranscript,
                          QWidget* parent = nullptr);

    // Shows the view as a popup under the anchor; it closes when the user
    // clicks elsewhere and is deleted then.
    static QWidget* popUp(MemoryCardPopoverView* view, QWidget* anchor);

    // The rows' texts top to bottom: provenance, title, then each section as
    // "LABEL: text" (for tests and accessibility).
    QStringList rows() const;

private:
    void refreshAge();

    Content m_content;
    QStringList m_rows;
    QLabel* m_age = nullptr;
    QTimer m_ageTimer;
};

} // namespace orlo
