#pragma once

#include <QDialog>

namespace orlo {

// Exactly what the feedback sheet will attach, to read (and copy from) first.
class DiagnosticPreview : public QDialog {
    Q_OBJECT

public:
    static inline const QString noticeText = QStringLiteral("This is everything Orlo will attach. It becomes public.");

    DiagnosticPreview(const QString& report, QWidget* parent = nullptr);
};

} // namespace orlo
