/*
 * Connects terminal panels and text fields to the dictation coordinator. Event filters turn focus
 * and visibility changes into focusGained(), with a pair of read and write functions, and
 * focusLost(). A panel's write sends only the keystrokes that lead from the last text to the new
 * one, while a field's write replaces the whole text. A panel's successive targets share one flag,
 * telling whether the line ends with dictated words, which lets a new recording know that it must
 * start with a space.
 */
#include "Orlo/Dictation/PanelDictation.h"

#include "Orlo/Dictation/DictationShortcut.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Messages/PanelMessageText.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace orlo {

PanelDictationTarget::PanelDictationTarget(std::function<void(const QString&)> send,
                                           EndsWithDictation endsWithDictation)
    : m_send(std::move(send))
    , m_endsWithDictation(std::move(endsWithDictation))
{
}

// Marks the start of a recording: with m_lastSent empty, the writes that follow cannot delete
// anything typed earlier. The shared flag is copied to m_separate because write() changes it while
// the recording goes on.
QString PanelDictationTarget::read()
{
    m_lastSent.clear();
    m_separate = m_endsWithDictation && *m_endsWithDictation;
    return {};
}

void PanelDictationTarget::write(const QString& text)
{
    // Speech never types a control key: what panel messages type is cleaned alike.
    QString clean = PanelMessageText::clean(text);
    // After an earlier "open", the words "the file" are sent as " the file". The space is kept in
    // m_lastSent too, so it belongs to the common prefix of later writes and is not typed twice.
    if (m_separate && !clean.isEmpty() && !clean.front().isSpace())
        clean.prepend(QLatin1Char(' '));
    if (clean == m_lastSent)
        return;
    const QString keys = keystrokes(m_lastSent, clean);
    if (m_send)
        m_send(keys);
    m_lastSent = clean;
    // When all the words are taken back, the line ends as it did when the recording began, which
    // is what m_separate holds.
    if (m_endsWithDictation)
        *m_endsWithDictation = !clean.isEmpty() || m_separate;
}

// Compares both texts from the front and retypes everything after the first difference, even where
// the endings agree, since DEL takes characters from the end.
QString PanelDictationTarget::keystrokes(const QString& typed, const QString& wanted)
{
    // The common prefix in whole user-perceived characters.
    QList<QStringView> typedChars;
    text::forEachGrapheme(typed, [&](qsizetype start, qsizetype end) { typedChars.append(QStringView(typed).mid(start, end - start)); });
    QList<QStringView> wantedChars;
    text::forEachGrapheme(wanted, [&](qsizetype start, qsizetype end) { wantedChars.append(QStringView(wanted).mid(start, end - start)); });
    qsizetype common = 0;
    while (common < typedChars.size() && common < wantedChars.size() && typedChars[common] == wantedChars[common])
        ++common;
    // From "open fil" to "open the", five characters are common, so the keys are three DELs and
    // then "the". A letter with a combining accent is one grapheme and gets one DEL.
    QString keys(typedChars.size() - common, QChar(0x7F));
    for (qsizetype i = common; i < wantedChars.size(); ++i)
        keys += wantedChars[i];
    return keys;
}

DictationTarget PanelDictationTarget::binding(const QString& id, std::function<void(const QString&)> send,
                                              EndsWithDictation endsWithDictation)
{
    // Both functions share the target, so what was last sent is remembered for as long as either
    // of them is held.
    auto target = std::make_shared<PanelDictationTarget>(std::move(send), std::move(endsWithDictation));
    return {id, [target] { return target->read(); }, [target](const QString& text) { target->write(text); }};
}

DictatablePanel::DictatablePanel(QWidget* content, QString id, DictationCoordinator& coordinator,
                                 std::function<void(const QString&)> send)
    : QObject(content)
    , m_content(content)
    , m_id(std::move(id))
    , m_coordinator(&coordinator)
    , m_send(std::move(send))
{
    // As a child of the content, the filter is deleted along with the widget it watches.
    content->installEventFilter(this);
}

DictatablePanel* DictatablePanel::forTerminal(TerminalPanelController& controller, DictationCoordinator& coordinator)
{
    QPointer<TerminalPanelController> weak(&controller);
    auto* panel = new DictatablePanel(controller.terminalView(), QStringLiteral("panel.") + controller.panelId(),
                                      coordinator, [weak](const QString& keys) {
                                          if (weak)
                                              weak->send(keys);
                                      });
    // A view that already has the focus sends no new FocusIn, so the starting state is read here
    // and, when visible, registered by hand.
    panel->m_focused = controller.terminalView()->hasFocus();
    if (panel->m_focused && controller.terminalView()->isVisible())
        panel->registerTarget();
    return panel;
}

DictatablePanel::~DictatablePanel()
{
    if (m_coordinator)
        m_coordinator->focusLost(m_id);
}

void DictatablePanel::registerTarget()
{
    if (!m_coordinator)
        return;
    // The target is new and has sent nothing, but the flag is the same shared one, so it still
    // knows about earlier dictated words.
    const DictationTarget target = PanelDictationTarget::binding(m_id, m_send, m_endsWithDictation);
    m_coordinator->focusGained(target.id, target.read, target.write);
}

void DictatablePanel::setFocused(bool focused)
{
    // Without this, a repeated gain of focus would register a fresh target that does not know what
    // the current one has typed.
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused)
        registerTarget();
    else if (m_coordinator)
        m_coordinator->focusLost(m_id);
}

bool DictatablePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::Show:
            // Hiding leaves m_focused as it was, so a panel that comes back still focused
            // registers without needing a FocusIn.
            if (m_focused)
                registerTarget();
            break;
        case QEvent::Hide:
            if (m_coordinator)
                m_coordinator->focusLost(m_id);
            break;
        case QEvent::FocusIn:
            setFocused(true);
            break;
        case QEvent::FocusOut:
            setFocused(false);
            break;
        case QEvent::KeyPress:
            // The user typed on the line: dictated words no longer end it.
            // (The dictation chord never reaches the panel; its modifiers do.)
            if (!DictationShortcut::isModifierKey(static_cast<QKeyEvent*>(event)->key()))
                *m_endsWithDictation = false;
            break;
        default:
            break;
        }
    }
    // The filter just watches; false lets the event go on to the content.
    return false;
}

DictatableField::DictatableField(QWidget* field, QString id, DictationCoordinator& coordinator)
    : QObject(field)
    , m_field(field)
    , m_id(std::move(id))
    , m_coordinator(&coordinator)
{
    field->installEventFilter(this);
}

// The three classes are tried in turn; a widget of another kind reads as empty, and setText()
// leaves it unchanged.
QString DictatableField::text(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (const auto* rich = qobject_cast<const QTextEdit*>(field))
        return rich->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->toPlainText();
    return {};
}

// Replaces the whole content with plain text, so formatting in a QTextEdit is not kept.
void DictatableField::setText(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->setPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->setPlainText(text);
}

DictatableField::~DictatableField()
{
    if (m_coordinator)
        m_coordinator->focusLost(m_id);
}

bool DictatableField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field || !m_coordinator)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        // The functions hold a weak pointer of their own, not this, as they may outlive the field:
        // reading then gives an empty text and writing does nothing.
        QPointer<QWidget> field = m_field;
        m_coordinator->focusGained(
            m_id, [field] { return field ? DictatableField::text(field) : QString(); },
            [field](const QString& text) {
                if (field)
                    DictatableField::setText(field, text);
            });
        break;
    }
    // Unlike a panel, a field has no Show case: once hidden, it registers again at its next
    // FocusIn.
    case QEvent::FocusOut:
    case QEvent::Hide:
        m_coordinator->focusLost(m_id);
        break;
    default:
        break;
    }
    return false;
}

DictatableField* dictatable(QWidget* field, const QString& id, DictationCoordinator& coordinator)
{
    return new DictatableField(field, id, coordinator);
}

} // namespace orlo
