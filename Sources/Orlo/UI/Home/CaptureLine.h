#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace orlo {

class DictationCoordinator;
class MicButton;

// A one-line inline entry for jotting a short text into a zone. At rest a
// quiet line that reads like a placeholder (or nothing at all when hidden at
// rest); a click, or the owner, opens it into a focused field with a
// microphone. Return hands the trimmed text to onSubmit (when not empty) and
// closes the line; Escape throws the text away and closes it. Moving the
// focus elsewhere leaves the line open with its text.
class CaptureLine : public QWidget {
    Q_OBJECT

public:
    // dictation may be null: the field then has no microphone.
    CaptureLine(const QString& id, const QString& label, bool idleHidden, std::function<void(const QString&)> onSubmit,
                DictationCoordinator* dictation, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    bool isCapturing() const { return m_capturing; }
    // Opens (focusing the field, the text as the owner left it) or closes the line.
    void setCapturing(bool capturing);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* field() const { return m_field; }
    MicButton* micButton() const { return m_mic; }

    // Return and Escape in the field.
    void submit();
    void cancel();

    QSize sizeHint() const override;

signals:
    void capturingChanged(bool capturing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLook();
    void layoutField();
    void tintField();

    QString m_id;
    QString m_label;
    bool m_idleHidden;
    std::function<void(const QString&)> m_onSubmit;
    bool m_capturing = false;
    QLineEdit* m_field = nullptr;
    MicButton* m_mic = nullptr;
};

} // namespace orlo
