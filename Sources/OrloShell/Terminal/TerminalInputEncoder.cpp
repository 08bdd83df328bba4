/*
 * Turns keys, text, pastes and mouse events into bytes, some built here and some produced by
 * libvterm. The bytes meet in write(), which hands them to the output or, while pasted() is
 * collecting libvterm's paste markers, to a buffer. The encoding methods for user actions hold a
 * UserInput guard that raises a shared depth counter, and write() marks bytes as the user's while
 * that counter is above zero. Bytes that arrive at any other time count as the terminal's own
 * replies.
 */
#include "OrloShell/Terminal/TerminalInputEncoder.h"

#include <QList>

namespace orlo {

namespace {

// The protocol sends the modifier bits plus one, so 1 means no modifier: Shift and Ctrl give 1 + 4
// = 5 and go out as 6.
int kittyModifiers(Qt::KeyboardModifiers modifiers)
{
    int value = 0;
    if (modifiers & Qt::ShiftModifier)
        value |= 1;
    if (modifiers & Qt::AltModifier)
        value |= 2;
    if (modifiers & Qt::ControlModifier)
        value |= 4;
    if (modifiers & Qt::MetaModifier)
        value |= 8;
    return value + 1;
}

VTermModifier vtermModifiers(Qt::KeyboardModifiers modifiers)
{
    int value = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        value |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        value |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        value |= VTERM_MOD_CTRL;
    return VTermModifier(value);
}

} // namespace

void TerminalInputEncoder::write(const char* data, size_t size)
{
    // Capturing comes first, so captured bytes never reach the output as well.
    if (m_capture) {
        m_capture->append(data, qsizetype(size));
        return;
    }
    if (m_output)
        m_output(data, size, m_userInputDepth > 0);
}

// Tries the special keys first, then function keys, keypad characters, kitty codes and control
// bytes, and last the plain text. The order matters, since each stage assumes that the earlier
// ones did not return.
bool TerminalInputEncoder::sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, uint32_t kittyFlags)
{
    UserInput guard(m_userInputDepth);
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Only the lowest flag, which asks for unambiguous escape codes, changes the encoding here;
    // the other flags have no effect.
    const bool kitty = (kittyFlags & 1) != 0;
    const int kittyMods = kittyModifiers(modifiers);
    const VTermModifier mod = vtermModifiers(modifiers);

    auto send = [this](const QByteArray& bytes) {
        write(bytes.constData(), size_t(bytes.size()));
        return true;
    };
    // The modifier field is left out when there is none: plain Escape gives ESC [ 27 u,
    // Ctrl+Return gives ESC [ 13 ; 5 u.
    auto csiU = [&](int code) {
        return send(kittyMods > 1 ? QByteArray("\x1b[") + QByteArray::number(code) + ';' + QByteArray::number(kittyMods) + 'u'
                                  : QByteArray("\x1b[") + QByteArray::number(code) + 'u');
    };
    auto key = [&](VTermKey k) {
        vterm_keyboard_key(m_vt, k, mod);
        return true;
    };

    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a modifier Return stays a carriage return even in kitty mode; Tab and Backspace
        // below keep their plain bytes in the same way.
        if (kitty && (shift || alt || ctrl))
            return csiU(13);
        if ((modifiers & Qt::KeypadModifier) && qtKey == Qt::Key_Enter && !alt)
            return key(VTERM_KEY_KP_ENTER);
        return send(alt ? QByteArray("\x1b\r") : QByteArray("\r"));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift alone is not enough here, so Shift+Tab keeps its usual back-tab sequence in kitty
        // mode.
        if (kitty && (alt || ctrl))
            return csiU(9);
        if (qtKey == Qt::Key_Backtab || shift)
            return send("\x1b[Z");
        return send(alt ? QByteArray("\x1b\t") : QByteArray("\t"));
    case Qt::Key_Backspace:
        if (kitty && (shift || alt || ctrl))
            return csiU(127);
        if (ctrl)
            return send(alt ? QByteArray("\x1b\x08") : QByteArray("\x08"));
        return send(alt ? QByteArray("\x1b\x7f") : QByteArray("\x7f"));
    case Qt::Key_Escape:
        // Escape needs no modifier to change form, because a lone ESC byte looks like the start of
        // a longer sequence.
        if (kitty)
            return csiU(27);
        return send(alt ? QByteArray("\x1b\x1b") : QByteArray("\x1b"));
    case Qt::Key_Up: return key(VTERM_KEY_UP);
    case Qt::Key_Down: return key(VTERM_KEY_DOWN);
    case Qt::Key_Left: return key(VTERM_KEY_LEFT);
    case Qt::Key_Right: return key(VTERM_KEY_RIGHT);
    case Qt::Key_Insert: return key(VTERM_KEY_INS);
    case Qt::Key_Delete: return key(VTERM_KEY_DEL);
    case Qt::Key_Home: return key(VTERM_KEY_HOME);
    case Qt::Key_End: return key(VTERM_KEY_END);
    case Qt::Key_PageUp: return key(VTERM_KEY_PAGEUP);
    case Qt::Key_PageDown: return key(VTERM_KEY_PAGEDOWN);
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return key(VTermKey(VTERM_KEY_FUNCTION(qtKey - Qt::Key_F1 + 1)));

    // libvterm chooses between the plain character and the application keypad sequence, as it
    // knows which mode the program set. With Alt or Ctrl the key is handled as an ordinary one
    // below.
    if ((modifiers & Qt::KeypadModifier) && !alt && !ctrl && text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        if (c >= u'0' && c <= u'9')
            return key(VTermKey(VTERM_KEY_KP_0 + (c - u'0')));
        switch (c) {
        case u'*': return key(VTERM_KEY_KP_MULT);
        case u'+': return key(VTERM_KEY_KP_PLUS);
        case u'-': return key(VTERM_KEY_KP_MINUS);
        case u'.': return key(VTERM_KEY_KP_PERIOD);
        case u'/': return key(VTERM_KEY_KP_DIVIDE);
        default: break;
        }
    }

    const bool letter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    if (kitty && (ctrl || alt)) {
        // Letters are sent by their lower-case code with Shift kept in the modifiers: Ctrl+Shift+A
        // is 97 with 6. For a key outside ASCII the first code point of the text is used, and if
        // no code is found the older encoding below applies.
        int code = 0;
        if (letter)
            code = 'a' + (qtKey - Qt::Key_A);
        else if (qtKey >= 0x20 && qtKey < 0x7f)
            code = qtKey;
        else if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
            code = int(text.toUcs4().value(0));
        if (code)
            return csiU(code);
    }
    if (ctrl) {
        QByteArray prefix = alt ? QByteArray("\x1b") : QByteArray();
        // Ctrl+A becomes 1 and Ctrl+Z becomes 26.
        if (letter)
            return send(prefix + char(qtKey - Qt::Key_A + 1));
        switch (qtKey) {
        // send() passes the array's size, so the zero byte is sent and does not end the data.
        case Qt::Key_Space: case Qt::Key_At: case Qt::Key_2: return send(prefix + '\0');
        case Qt::Key_BracketLeft: case Qt::Key_3: return send(prefix + '\x1b');
        case Qt::Key_Backslash: case Qt::Key_4: return send(prefix + '\x1c');
        case Qt::Key_BracketRight: case Qt::Key_5: return send(prefix + '\x1d');
        case Qt::Key_AsciiCircum: case Qt::Key_6: return send(prefix + '\x1e');
        case Qt::Key_Underscore: case Qt::Key_7: case Qt::Key_Slash: case Qt::Key_Minus: return send(prefix + '\x1f');
        case Qt::Key_8: return send(prefix + '\x7f');
        default: break;
        }
        if (text.size() == 1 && (text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f))
            return send(prefix + text.toLatin1());
    }
    if (text.isEmpty())
        return false;
    // A control character that arrives as text goes out alone, without the escape prefix Alt would
    // add below.
    if (text.size() == 1 && text.at(0).unicode() < 0x20 && !ctrl)
        return send(text.toLatin1());
    return send((alt ? QByteArray("\x1b") : QByteArray()) + text.toUtf8());
}

void TerminalInputEncoder::sendText(const QString& text)
{
    UserInput guard(m_userInputDepth);
    const QByteArray bytes = text.toUtf8();
    write(bytes.constData(), size_t(bytes.size()));
}

QByteArray TerminalInputEncoder::pasted(const QString& text)
{
    QString body = text;
    // Pairs are replaced first; otherwise each CRLF would turn into two carriage returns.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    body.replace(u'\n', u'\r');
    QByteArray start;
    QByteArray end;
    // The previous capture target is put back afterwards, so a capture already under way
    // continues.
    QByteArray* const capturing = m_capture;
    m_capture = &start;
    vterm_keyboard_start_paste(m_vt);
    m_capture = &end;
    vterm_keyboard_end_paste(m_vt);
    m_capture = capturing;
    // libvterm emits the start marker only when the program has enabled bracketed paste, so an
    // empty capture means the mode is off.
    m_bracketedPaste = !start.isEmpty();
    QByteArray bytes = body.toUtf8();
    if (m_bracketedPaste)
        bytes.replace('\x1b', QByteArray());
    return start + bytes + end;
}

void TerminalInputEncoder::paste(const QString& text)
{
    UserInput guard(m_userInputDepth);
    const QByteArray bytes = pasted(text);
    write(bytes.constData(), size_t(bytes.size()));
}

void TerminalInputEncoder::sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers)
{
    UserInput guard(m_userInputDepth);
    vterm_mouse_move(m_vt, row, column, vtermModifiers(modifiers));
}

void TerminalInputEncoder::sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers)
{
    // The button report carries the position libvterm last stored, so the move has to come first.
    sendMouseMove(row, column, modifiers);
    UserInput guard(m_userInputDepth);
    vterm_mouse_button(m_vt, button, pressed, vtermModifiers(modifiers));
}

// No UserInput guard is taken here or in focusOut(), so focus reports do not count as user input
// by themselves.
void TerminalInputEncoder::focusIn()
{
    vterm_state_focus_in(vterm_obtain_state(m_vt));
}

void TerminalInputEncoder::focusOut()
{
    vterm_state_focus_out(vterm_obtain_state(m_vt));
}

} // namespace orlo
