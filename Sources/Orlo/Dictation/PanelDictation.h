#pragma once

#include "Orlo/Dictation/DictationCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace orlo {

class TerminalPanelController;

// A terminal panel as a dictation target: dictated text is typed into the
// panel's terminal as keystrokes. Reading starts from an empty text (a panel
// never has a base text); writing types what changed since the last write:
// as many DEL characters as there are characters to take back, then the new
// ones. The text is cleaned of control characters first, so speech can never
// run a line or send Ctrl+C or an escape sequence; the DELs of the rule stay.
// When the panel's line still ends with what an earlier recording typed, the
// next recording's words start with a space, so two recordings never join
// their words.
class PanelDictationTarget {
public:
    // Whether the panel's line ends with dictated words: shared by the panel's
    // successive targets, cleared by the panel when the user types.
    using EndsWithDictation = std::shared_ptr<bool>;

    explicit PanelDictationTarget(std::function<void(const QString&)> send, EndsWithDictation endsWithDictation = {});

    QString read();
    void write(const QString& text);
    const QString& lastSent() const { return m_lastSent; }

    // The keystrokes that turn `typed` into `wanted` (user-perceived characters).
    static QString keystrokes(const QString& typed, const QString& wanted);
    // A binding over a new target, for the coordinator.
    static DictationTarget binding(const QString& id, std::function<void(const QString&)> send,
                                   EndsWithDictation endsWithDictation = {});

private:
    QString m_lastSent;
    std::function<void(const QString&)> m_send;
    EndsWithDictation m_endsWithDictation;
    // This recording follows dictated words on the line.
    bool m_separate = false;
};

// Makes a panel's content dictatable while the panel frame says it has the
// focus: each time it gains the focus (or comes on screen focused) a fresh
// target registers, so nothing typed before is ever erased; losing the focus
// or leaving the screen unregisters it.
class DictatablePanel : public QObject {
    Q_OBJECT

public:
    DictatablePanel(QWidget* content, QString id, DictationCoordinator& coordinator,
                    std::function<void(const QString&)> send);
    // A terminal panel: "panel.<id>", focused while its terminal view has the
    // keyboard focus, typing through the controller (nothing once it is gone).
    static DictatablePanel* forTerminal(TerminalPanelController& controller, DictationCoordinator& coordinator);
    ~DictatablePanel() override;

    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    const QString& id() const { return m_id; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerTarget();

    QPointer<QWidget> m_content;
    QString m_id;
    QPointer<DictationCoordinator> m_coordinator;
    std::function<void(const QString&)> m_send;
    bool m_focused = false;
    PanelDictationTarget::EndsWithDictation m_endsWithDictation = std::make_shared<bool>(false);
};

// Makes a text field dictatable (a QLineEdit, QTextEdit or QPlainTextEdit):
// while it holds the keyboard focus a press of the dictation chord records
// into it. Owned by the field.
class DictatableField : public QObject {
    Q_OBJECT

public:
    DictatableField(QWidget* field, QString id, DictationCoordinator& coordinator);
    ~DictatableField() override;
    // The field's text, read and written.
    static QString text(const QWidget* field);
    static void setText(QWidget* field, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_field;
    QString m_id;
    QPointer<DictationCoordinator> m_coordinator;
};

DictatableField* dictatable(QWidget* field, const QString& id, DictationCoordinator& coordinator);

} // namespace orlo
