#include "OrloShell/Terminal/ComposerDraft.h"

#include <QList>

namespace orlo::ComposerDraft {

namespace {

constexpr char escape = '\x1b';

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }

// The first sub-parameter of each ";"-separated parameter, and the second
// sub-parameter of the second (the kitty event type), 1 when absent.
struct Parameters {
    QList<int> values;
    int eventType = 1;
    int value(qsizetype index, int fallback) const
    {
        return index < values.size() && values[index] >= 0 ? values[index] : fallback;
    }
};

Parameters parse(const QByteArray& text)
{
    Parameters parameters;
    const QList<QByteArray> fields = text.split(';');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QList<QByteArray> parts = fields[i].split(':');
        bool ok = false;
        const int value = parts.first().toInt(&ok);
        parameters.values.append(ok ? value : -1);
        if (i == 1 && parts.size() > 1) {
            const int type = parts[1].toInt(&ok);
            if (ok)
                parameters.eventType = type;
        }
    }
    return parameters;
}

// A key of the kitty keyboard protocol ("CSI code ; modifiers u").
DraftEffect kittyKey(const Parameters& parameters)
{
    if (parameters.eventType == 3) // a release
        return DraftEffect::none;
    const int code = parameters.value(0, 0);
    // The modifiers are sent plus one: shift 1, alt 2, ctrl 4.
    const int modifiers = parameters.value(1, 1) - 1;
    const bool shift = modifiers & 1;
    const bool alt = modifiers & 2;
    const bool ctrl = modifiers & 4;
    if (code == 13)
        return modifiers == 0 ? DraftEffect::ends : DraftEffect::typing;
    if (ctrl && !alt && (code == 'c' || code == 'u'))
        return DraftEffect::ends;
    // Escape, Tab, Backspace, keys without a character (the private-use
    // block), and chords.
    if (code < 32 || code == 127 || (code >= 0xe000 && code <= 0xf8ff) || ctrl || alt)
        return DraftEffect::keeps;
    (void)shift;
    return DraftEffect::typing;
}

} // namespace

DraftEffect effectOf(const QByteArray& bytes)
{
    DraftEffect decided = DraftEffect::none;
    bool kept = false;
    const auto note = [&](DraftEffect effect) {
        if (effect == DraftEffect::typing || effect == DraftEffect::ends)
            decided = effect;
        else if (effect == DraftEffect::keeps)
            kept = true;
    };
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c != escape) {
            if (c == '\r' || c == '\n' || c == '\x03' || c == '\x15')
                note(DraftEffect::ends);
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                note(DraftEffect::keeps);
            else
                note(DraftEffect::typing);
            ++i;
            continue;
        }
        if (i + 1 >= size) { // Escape alone
            note(DraftEffect::keeps);
            break;
        }
        const char kind = bytes[i + 1];
        if (kind == 'O') { // SS3: arrows and keypad in application mode
            const char key = i + 2 < size ? bytes[i + 2] : '\0';
            note(key == 'A' || key == 'B' ? DraftEffect::typing : DraftEffect::keeps);
            i += 3;
            continue;
        }
        if (kind != '[') {
            // Alt+Return is a newline inside the composer; other Alt chords
            // move or edit.
            note(kind == '\r' ? DraftEffect::typing : DraftEffect::keeps);
            i += 2;
            continue;
        }
        // A control sequence: parameters up to the final byte.
        qsizetype end = i + 2;
        while (end < size && !isFinalByte(bytes[end]))
            ++end;
        if (end >= size) {
            note(DraftEffect::keeps);
            break;
        }
        const QByteArray parameters = bytes.mid(i + 2, end - i - 2);
        const char final = bytes[end];
        i = end + 1;
        if (final == 'M' && parameters.isEmpty()) { // a mouse report of the old form: three bytes follow
            i += 3;
            continue;
        }
        if (parameters.startsWith('<') && (final == 'M' || final == 'm'))
            continue; // a mouse report
        if (parameters.isEmpty() && (final == 'I' || final == 'O'))
            continue; // a focus report
        if (final == '~' && parameters == "200") {
            // A paste: its text goes into the line, whatever it holds.
            const qsizetype close = bytes.indexOf("\x1b[201~", i);
            i = close < 0 ? size : close + 6;
            note(DraftEffect::typing);
            continue;
        }
        if (final == 'u') {
            note(kittyKey(parse(parameters)));
            continue;
        }
        if ((final == 'A' || final == 'B')) {
            // Up and Down recall earlier lines into the composer; with a
            // modifier they move or scroll.
            const Parameters read = parse(parameters);
            note(read.value(1, 1) == 1 ? DraftEffect::typing : DraftEffect::keeps);
            continue;
        }
        note(DraftEffect::keeps);
    }
    if (decided != DraftEffect::none)
        return decided;
    return kept ? DraftEffect::keeps : DraftEffect::none;
}

} // namespace orlo::ComposerDraft
