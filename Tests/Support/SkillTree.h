#pragma once

#include "OrloCore/Skills/SkillRoots.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace orlo::test {

// A home folder in a temporary folder with the skills layout: the library,
// identities, the agents' configuration folders, projects. Paths are the
// canonical ones, as links and the model see them.
class SkillTree {
public:
    SkillTree() : m_roots(SkillRoots::under(QDir(m_dir.path()).canonicalPath() + QStringLiteral("/home"))) { QDir().mkpath(home()); }

    const SkillRoots& roots() const { return m_roots; }
    QString home() const { return m_roots.home; }
    QString path(const QString& relative) const { return home() + QLatin1Char('/') + relative; }

    // A skill folder with a SKILL.md naming it; the folder's path.
    static QString writeSkill(const QString& folder, const QString& name, const QString& description = QStringLiteral("Does things"))
    {
        writeFile(folder + QStringLiteral("/SKILL.md"),
                  QStringLiteral("---\nname: %1\ndescription: %2\n---\n\nBody.\n").arg(name, description).toUtf8());
        return folder;
    }
    QString librarySkill(const QString& name, const QString& description = QStringLiteral("Does things")) const
    {
        return writeSkill(m_roots.library + QLatin1Char('/') + name, name, description);
    }
    static void link(const QString& content, const QString& at)
    {
        QDir().mkpath(at.left(at.lastIndexOf(QLatin1Char('/'))));
        QVERIFY2(QFile::link(content, at), qPrintable(at));
    }
    static QString readLink(const QString& path)
    {
        char buffer[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
        return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
    }
    static bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    SkillRoots m_roots;
};

} // namespace orlo::test
