#pragma once

#include "OrloCore/Review/DiffLayout.h"
#include "OrloCore/Foundation/Result.h"

#include <QObject>

class QSettings;

namespace orlo {

// Whether review pages lay diffs out inline or side by side, kept under
// "review.diffLayout". A missing or unknown value reads as side by side and is
// left as it is until the layout changes. Main thread only; the settings
// object must outlive the store.
class ReviewLayoutPrefsStore : public QObject {
    Q_OBJECT

public:
    static inline const char* const layoutKey = "review.diffLayout";

    explicit ReviewLayoutPrefsStore(QSettings* defaults, QObject* parent = nullptr);

    DiffLayout layout() const { return m_layout; }
    // Writes only a change; the outcome says whether the settings file took it.
    Status setLayout(DiffLayout layout);

signals:
    void layoutChanged();

private:
    QSettings* m_defaults;
    DiffLayout m_layout = DiffLayout::sideBySide;
};

} // namespace orlo
