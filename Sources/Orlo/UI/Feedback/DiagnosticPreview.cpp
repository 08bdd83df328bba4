/*
 * Shows a finished report as read-only text in a fixed-size, window-modal dialog. The caller
 * passes the string in, and nothing is gathered or altered here, so the reader sees the text as
 * given. Done is the one button and simply accepts.
 */
#include "Orlo/UI/Feedback/DiagnosticPreview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

DiagnosticPreview::DiagnosticPreview(const QString& report, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Diagnostic Report"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* notice = new QLabel(noticeText, this);
    notice->setTextFormat(Qt::PlainText);
    QFont small = notice->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    notice->setFont(small);
    notice->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(notice);
    auto* text = new QPlainTextEdit(report, this);
    text->setObjectName(QStringLiteral("diagnosticText"));
    text->setReadOnly(true);
    // This has to follow setReadOnly, which sets interaction flags of its own; in the other order,
    // selecting text with the keyboard would be lost.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(small.pointSizeF());
    text->setFont(mono);
    column->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);
}

} // namespace orlo
