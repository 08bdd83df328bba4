/*
 * Reads a keyboard layout through libxkbcommon into tables of legends that need no keymap
 * afterwards. current() tries the X server's keymap first, then the names desktopNames() finds,
 * then U.S., and last an object without legends; fromNames() compiles names into a keymap. A
 * keymap from either path goes to the constructor, which asks a temporary xkb state what each key
 * types. It fills m_legends, where a letter of another script gives way to a Latin one, and
 * m_typed, which keeps the text that gave way.
 */
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include "OrloShell/Keyboard/KeyPositionCodes.h"
#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QSettings>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace orlo {

namespace {

// A keyboard configuration file is a few lines.
constexpr qint64 maxConfigBytes = 1024 * 1024;

// The 48 positions that type characters, in board order.
const char* const characterPositions[] = {
    "Backquote", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Digit0", "Minus", "Equal", "KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO",
    "KeyP", "BracketLeft", "BracketRight", "Backslash", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH",
    "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote", "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM",
    "Comma", "Period", "Slash", "IntlBackslash"};

// libxkbcommon counts references, so each deleter drops the one its pointer holds. A state keeps
// its own reference to its keymap.
struct ContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

// A dead key's legend is the spacing form of its accent, as printed on the cap.
QString deadKeyText(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_dead_grave: return QStringLiteral("`");
    case XKB_KEY_dead_acute: return QStringLiteral("´");
    case XKB_KEY_dead_circumflex: return QStringLiteral("^");
    case XKB_KEY_dead_tilde: return QStringLiteral("~");
    case XKB_KEY_dead_macron: return QStringLiteral("¯");
    case XKB_KEY_dead_breve: return QStringLiteral("˘");
    case XKB_KEY_dead_abovedot: return QStringLiteral("˙");
    case XKB_KEY_dead_diaeresis: return QStringLiteral("¨");
    case XKB_KEY_dead_abovering: return QStringLiteral("˚");
    case XKB_KEY_dead_doubleacute: return QStringLiteral("˝");
    case XKB_KEY_dead_caron: return QStringLiteral("ˇ");
    case XKB_KEY_dead_cedilla: return QStringLiteral("¸");
    case XKB_KEY_dead_ogonek: return QStringLiteral("˛");
    // Empty means the keysym is not one of the accents above, and keysymText() goes on to ask
    // libxkbcommon.
    default: return {};
    }
}

// The text shown for a keysym, or empty when there is none to show. Dead keys come first because
// libxkbcommon has no character for them and would report them as typing nothing.
QString keysymText(xkb_keysym_t sym)
{
    if (sym == XKB_KEY_NoSymbol)
        return {};
    if (const QString dead = deadKeyText(sym); !dead.isEmpty())
        return dead;
    char buffer[16] = {};
    // The size counts the closing zero byte: "ä" gives 3, of which 2 are text. 0 means no
    // character and -1 a buffer too small, so anything up to 1 is no text.
    const int size = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    if (size <= 1)
        return {};
    const QString text = QString::fromUtf8(buffer, size - 1);
    // Some keysyms give control characters, as Return gives a carriage return; those are no
    // legend.
    for (const QChar c : text) {
        if (!c.isPrint())
            return {};
    }
    return text;
}

// A letter outside ASCII: the key types another script (or an accented
// letter; those layouts keep it, see below).
bool isLatinLetter(const QString& text)
{
    return text.size() == 1 && text.front().unicode() < 0x80 && text.front().isLetter();
}

bool isForeignLetter(const QString& text)
{
    if (text.size() != 1 || !text.front().isLetter() || text.front().unicode() < 0x80)
        return false;
    // Accented Latin letters (ä, é, ñ) are the layout's own keys, not another script.
    const QChar::Script script = text.front().script();
    // Cyrillic "й" counts as foreign, "ä" does not. Common and Inherited belong to no single
    // script, so they are not taken as a sign of another one.
    return script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited;
}

// What a key types on U.S., compiled once.
std::optional<KeyLegend> usLegend(const PhysicalKey& key);

// The model name must match exactly. Another name, or an empty one, leaves the key in, and the
// constructor then picks the board by whether the key has a legend.
bool modelLacksIntlBackslash(const QString& model)
{
    return model == u"pc101" || model == u"pc104" || model == u"pc104alt";
}

// "us,ru" gives "us"; an empty list gives an empty string.
QString firstOfList(const QString& list)
{
    return list.section(u',', 0, 0).trimmed();
}

// Layouts and variants are parallel lists, so both are cut at the same place: "us,ru" with
// ",phonetic" becomes "us" with no variant. Rules, model and options apply to the whole keymap and
// stay as they are.
XkbNames firstLayout(XkbNames names)
{
    names.layout = firstOfList(names.layout);
    names.variant = firstOfList(names.variant);
    return names;
}

// Debian's /etc/default/keyboard: shell assignments such as XKBLAYOUT="de".
XkbNames readSystemKeyboardFile(const QString& path)
{
    XkbNames names;
    const Result<QByteArray> data = files::readRegularFile(path, maxConfigBytes, files::Links::follow);
    // An unreadable file gives empty names, which desktopNames() takes as no layout named.
    if (!data)
        return names;
    const QStringList lines = QString::fromUtf8(*data).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'#'))
            continue;
        // A line without "=" or with nothing before it is no assignment. When a key is assigned
        // twice, the later line wins.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // One matching pair of quotes is removed, so "de" in quotes, 4 characters, leaves the
        // middle 2. The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (key == u"XKBMODEL")
            names.model = value;
        else if (key == u"XKBLAYOUT")
            names.layout = value;
        else if (key == u"XKBVARIANT")
            names.variant = value;
        else if (key == u"XKBOPTIONS")
            names.options = value;
    }
    return names;
}

// The rules names the X server was given, "_XKB_RULES_NAMES" on the root
// window: rules, model, layout, variant and options, separated by zero bytes.
XkbNames serverRulesNames(xcb_connection_t* connection)
{
    XkbNames names;
    static const char atomName[] = "_XKB_RULES_NAMES";
    // The 1 asks for the atom only if it exists, so a server without the property answers
    // XCB_ATOM_NONE instead of creating the name. xcb replies are allocated with malloc and are
    // freed here by hand.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof atomName - 1, atomName), nullptr);
    if (!atom)
        return names;
    const xcb_atom_t property = atom->atom;
    free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (property == XCB_ATOM_NONE || !screen)
        return names;
    // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, property, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!reply)
        return names;
    // QByteArray copies the bytes, which is why the reply can be freed before the fields are read.
    const QList<QByteArray> fields =
        QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply)).split('\0');
    free(reply);
    // value() answers an empty array past the end of the list, so a property with fewer than five
    // fields leaves the remaining names empty.
    names.rules = QString::fromUtf8(fields.value(0));
    names.model = QString::fromUtf8(fields.value(1));
    names.layout = QString::fromUtf8(fields.value(2));
    names.variant = QString::fromUtf8(fields.value(3));
    names.options = QString::fromUtf8(fields.value(4));
    return names;
}

// The U.S. source is built on the first call and kept for the life of the program. Building it
// runs the constructor below, which itself calls usLegend() for foreign letters; this works
// because U.S. has none. With a layout that had them, the static would be entered again while
// still being initialised.
std::optional<KeyLegend> usLegend(const PhysicalKey& key)
{
    static const std::unique_ptr<XkbKeyboardLayoutSource> us =
        XkbKeyboardLayoutSource::fromNames({QString(), QString(), QStringLiteral("us"), QString(), QString()});
    return us ? us->legend(key) : std::nullopt;
}

} // namespace

// The keymap is only borrowed for the call: what is kept is text, a flag and a pointer to a
// geometry. layout is the group whose keys are read, and model matters only for the key left of Z.
XkbKeyboardLayoutSource::XkbKeyboardLayoutSource(xkb_keymap* keymap, quint32 layout, const QString& model)
{
    if (const char* name = xkb_keymap_layout_get_name(keymap, layout); name && *name)
        m_displayName = QString::fromUtf8(name);

    // Without a state the object stays usable: it has the layout's name if there was one, no
    // legends and the ANSI board.
    const State state(xkb_state_new(keymap));
    if (!state)
        return;
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    // The modifier's index becomes a bit. In a keymap without Shift the mask is 0, the shifted
    // text equals the unshifted one and the legend has no shifted part.
    const xkb_mod_mask_t shiftMask = shiftIndex == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << shiftIndex;
    const auto legendAt = [&](xkb_keycode_t keycode, quint32 group) -> std::optional<KeyLegend> {
        const auto textIn = [&](xkb_mod_mask_t mods) {
            // Replaces the whole state, modifiers and group alike, so each reading is independent
            // of the one before. The modifiers are given as held down and the group as locked.
            xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, group);
            return keysymText(xkb_state_key_get_one_sym(state.get(), keycode));
        };
        const QString unshifted = textIn(0);
        // A key that types nothing without a modifier has no legend, even if it types something
        // with Shift.
        if (unshifted.isEmpty())
            return std::nullopt;
        const QString shifted = textIn(shiftMask);
        // The shifted text is kept only where it differs: "1" with "!" has both.
        return KeyLegend(unshifted, shifted.isEmpty() || shifted == unshifted ? std::nullopt : std::optional<QString>(shifted));
    };
    const quint32 groups = xkb_keymap_num_layouts(keymap);
    for (const char* position : characterPositions) {
        const PhysicalKey key{QString::fromLatin1(position)};
        const std::optional<quint32> keycode = KeyPositionCodes::xkbKeycode(key);
        if (!keycode || (key == PhysicalKey::intlBackslash && modelLacksIntlBackslash(model)))
            continue;
        const std::optional<KeyLegend> typed = legendAt(*keycode, layout);
        if (!typed)
            continue;
        std::optional<KeyLegend> chord = typed;
        // With the layouts us,ru and Russian active, KeyC types "с" (Cyrillic). Group 0 offers
        // "c", so m_legends gets "c" and m_typed keeps the Cyrillic letter. Accented Latin letters
        // and punctuation do not enter this branch and keep their own legend.
        if (isForeignLetter(typed->unshifted)) {
            // The Latin level: another layout of the keymap, else U.S.
            chord.reset();
            for (quint32 group = 0; group < groups && !chord; ++group) {
                if (group == layout)
                    continue;
                // Another group is taken only if it types an ASCII letter on this key, so a second
                // non-Latin layout is passed over and the search goes on.
                if (const std::optional<KeyLegend> other = legendAt(*keycode, group); other && isLatinLetter(other->unshifted))
                    chord = other;
            }
            if (!chord)
                chord = usLegend(key);
            // m_typed gets an entry only when a Latin legend stands in. If neither the keymap nor
            // U.S. has one, the key's own text becomes its legend and typedLegend() finds it
            // there.
            if (chord)
                m_typed.insert(key.code, *typed);
            else
                chord = typed;
        }
        m_legends.insert(key.code, *chord);
    }
    // The key left of Z decides the board: ISO if it got a legend above, ANSI if it typed nothing
    // or the model lacks it.
    m_geometry = m_legends.contains(PhysicalKey::intlBackslash.code) ? &KeyboardGeometry::iso() : &KeyboardGeometry::ansi();

    if (const std::optional<quint32> rightAlt = KeyPositionCodes::xkbKeycode(PhysicalKey::optionRight)) {
        // The readings above may have left Shift held or another group locked, so both are reset
        // before right Alt is asked for its keysym.
        xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), *rightAlt);
        // Right Alt counts as AltGr when it selects a further level or group. On U.S. it is
        // normally plain Alt_R, which leaves this false.
        m_altGr = sym == XKB_KEY_ISO_Level3_Shift || sym == XKB_KEY_Mode_switch || sym == XKB_KEY_ISO_Level5_Shift;
    }
}

std::optional<KeyLegend> XkbKeyboardLayoutSource::legend(const PhysicalKey& key) const
{
    if (const auto found = m_legends.constFind(key.code); found != m_legends.cend())
        return *found;
    return std::nullopt;
}

std::optional<KeyLegend> XkbKeyboardLayoutSource::typedLegend(const PhysicalKey& key) const
{
    // Only keys whose legend was replaced are in m_typed; for the others both legends are the
    // same.
    if (const auto found = m_typed.constFind(key.code); found != m_typed.cend())
        return *found;
    return legend(key);
}

std::unique_ptr<XkbKeyboardLayoutSource> XkbKeyboardLayoutSource::fromNames(const XkbNames& names)
{
    // Keeps libxkbcommon from filling missing names from the XKB_DEFAULT_* variables, so the
    // result depends on the names given here. desktopNames() reads those variables itself.
    const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return nullptr;
    // Names that do not compile are answered with no source; the caller falls back.
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    const QByteArray rules = (names.rules.isEmpty() ? QStringLiteral("evdev") : names.rules).toUtf8();
    const QByteArray model = names.model.toUtf8();
    const QByteArray layout = names.layout.toUtf8();
    const QByteArray variant = names.variant.toUtf8();
    const QByteArray options = names.options.toUtf8();
    // A null field asks libxkbcommon for its default. The pointers reach into the byte arrays
    // above, which must live until the keymap is compiled.
    const auto field = [](const QByteArray& value) { return value.isEmpty() ? nullptr : value.constData(); };
    const xkb_rule_names rmlvo{field(rules), field(model), field(layout), field(variant), field(options)};
    const Keymap keymap(xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;
    // Reads group 0, the first layout named. The constructor is private, so make_unique could not
    // call it.
    return std::unique_ptr<XkbKeyboardLayoutSource>(new XkbKeyboardLayoutSource(keymap.get(), 0, names.model));
}

XkbNames XkbKeyboardLayoutSource::desktopNames(const QProcessEnvironment& environment, const QString& configHome,
                                               const QString& systemKeyboardFile)
{
    // The first source that names a layout supplies all the names; nothing is merged from a later
    // one. Variant or options set without XKB_DEFAULT_LAYOUT are therefore ignored.
    if (const QString layout = environment.value(QStringLiteral("XKB_DEFAULT_LAYOUT")); !layout.isEmpty()) {
        return firstLayout({environment.value(QStringLiteral("XKB_DEFAULT_RULES")),
                            environment.value(QStringLiteral("XKB_DEFAULT_MODEL")), layout,
                            environment.value(QStringLiteral("XKB_DEFAULT_VARIANT")),
                            environment.value(QStringLiteral("XKB_DEFAULT_OPTIONS"))});
    }
    const QString desktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QString kxkbrc = configHome + QStringLiteral("/kxkbrc");
    // The desktop variable is a list separated by colons, so it is split and compared by whole
    // entries. kxkbrc is opened only after notRegularReason() has raised no objection, with the
    // size limit passed to it.
    if (desktop.split(u':').contains(QStringLiteral("KDE"), Qt::CaseInsensitive) && QFile::exists(kxkbrc)
        && !files::notRegularReason(kxkbrc, maxConfigBytes, files::Links::follow)) {
        QSettings settings(kxkbrc, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Layout"));
        // QSettings reads an unquoted us,ru in an ini file as a list, so it is joined again to the
        // form firstLayout() cuts.
        const QString layouts = settings.value(QStringLiteral("LayoutList")).toStringList().join(u',');
        // With Use set to false, or no layouts listed, the system keyboard file is asked instead;
        // a missing Use counts as true.
        if (settings.value(QStringLiteral("Use"), true).toBool() && !layouts.isEmpty()) {
            return firstLayout({QString(), settings.value(QStringLiteral("Model")).toString(), layouts,
                                settings.value(QStringLiteral("VariantList")).toStringList().join(u','),
                                settings.value(QStringLiteral("Options")).toStringList().join(u',')});
        }
    }
    const XkbNames system = readSystemKeyboardFile(systemKeyboardFile);
    if (!system.layout.isEmpty())
        return firstLayout(system);
    return {};
}

std::unique_ptr<KeyboardLayoutSource> XkbKeyboardLayoutSource::current()
{
    // Null without a QGuiApplication or on another platform such as Wayland, which leads to the
    // names below. The connection belongs to Qt and must not be closed here.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        const int setup = xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                      XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                                      nullptr, nullptr, nullptr, nullptr);
        // Each step from here runs only if the one before succeeded, so a failure anywhere leaves
        // state null and falls through to the desktop's names.
        const int32_t device = setup ? xkb_x11_get_core_keyboard_device_id(connection) : -1;
        const Context context(device >= 0 ? xkb_context_new(XKB_CONTEXT_NO_FLAGS) : nullptr);
        const Keymap keymap(context ? xkb_x11_keymap_new_from_device(context.get(), connection, device,
                                                                     XKB_KEYMAP_COMPILE_NO_FLAGS)
                                    : nullptr);
        const State state(keymap ? xkb_x11_state_new_from_device(keymap.get(), connection, device) : nullptr);
        if (state) {
            // The group in effect now, which becomes the layout to read; with us,ru and Russian
            // active it is 1. The object does not follow later switches.
            const quint32 layout = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
            return std::unique_ptr<KeyboardLayoutSource>(
                new XkbKeyboardLayoutSource(keymap.get(), layout, serverRulesNames(connection).model));
        }
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    XkbNames names = desktopNames(environment, configHome, QStringLiteral("/etc/default/keyboard"));
    // Without a layout name fromNames() is skipped, since libxkbcommon would compile its default
    // and pass it off as the desktop's choice.
    if (auto named = names.layout.isEmpty() ? nullptr : fromNames(names))
        return named;
    // The model is kept with U.S., so a pc104 still gets the ANSI board.
    if (auto us = fromNames({QString(), names.model, QStringLiteral("us"), QString(), QString()}))
        return us;
    return std::unique_ptr<KeyboardLayoutSource>(new XkbKeyboardLayoutSource());
}

} // namespace orlo
