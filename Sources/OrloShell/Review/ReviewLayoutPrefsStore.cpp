/*
 * Reads the layout once at construction and from then on answers from memory, writing the setting
 * back on a change.
 */
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"

#include "OrloCore/Foundation/SettingsFile.h"

#include <QSettings>

namespace orlo {

ReviewLayoutPrefsStore::ReviewLayoutPrefsStore(QSettings* defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    if (m_defaults && m_defaults->value(QString::fromLatin1(layoutKey)).toString() == u"inline")
        m_layout = DiffLayout::inlineLayout;
}

Status ReviewLayoutPrefsStore::setLayout(DiffLayout layout)
{
    if (layout == m_layout)
        return Status::success();
    // Memory changes before the write, so a failed save still switches the pages and emits the
    // signal; only the returned status tells.
    m_layout = layout;
    Status saved;
    if (m_defaults) {
        m_defaults->setValue(QString::fromLatin1(layoutKey), rawValue(layout));
        saved = SettingsFile::syncLogged(*m_defaults, QStringLiteral("save the review layout"));
    }
    emit layoutChanged();
    return saved;
}

} // namespace orlo
