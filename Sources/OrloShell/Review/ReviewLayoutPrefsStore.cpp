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

void ReviewLayoutPrefsStore::setLayout(DiffLayout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    if (m_defaults) {
        m_defaults->setValue(QString::fromLatin1(layoutKey), rawValue(layout));
        SettingsFile::syncLogged(*m_defaults, QStringLiteral("save the review layout"));
    }
    emit layoutChanged();
}

} // namespace orlo
