#pragma once

#include <QByteArray>
#include <QString>

#include <vterm.h>

#include <cstdint>
#include <functional>

namespace orlo {

// Encodes what the user does (keys, text, paste, mouse, focus) as bytes for
// the program, with libvterm's key tables and the kitty keyboard protocol, and
// routes every byte for the program to the terminal's output, telling the
// user's input apart from the terminal's own replies.
class TerminalInputEncoder {
public:
    using Output = std::function<void(const char* data, size_t size, bool userInput)>;

    TerminalInputEncoder(VTerm* vt, const Output& output) : m_vt(vt), m_output(output) {}

    // Bytes for the program: user input while an encoding runs, otherwise a
    // reply of the terminal.
    void write(const char* data, size_t size);

    // A key press as Qt reports it; false when the key produced nothing.
    bool sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, uint32_t kittyFlags);
    void sendText(const QString& text);
    // Line breaks become carriage returns; inside a bracketed paste the escape
    // character is removed so the paste cannot end itself.
    void paste(const QString& text);
    // The bytes paste() sends, without sending them.
    QByteArray pasted(const QString& text);
    bool bracketedPaste() const { return m_bracketedPaste; }
    // Positions are screen rows and columns within the screen.
    void sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
    void sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers);
    void focusIn();
    void focusOut();

private:
    struct UserInput {
        explicit UserInput(int& depth) : m_depth(depth) { ++m_depth; }
        ~UserInput() { --m_depth; }
        int& m_depth;
    };

    VTerm* m_vt;
    const Output& m_output;
    int m_userInputDepth = 0;
    QByteArray* m_capture = nullptr;
    bool m_bracketedPaste = false;
};

} // namespace orlo
