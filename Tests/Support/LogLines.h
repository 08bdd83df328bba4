#pragma once

// Header-only.

#include <QLoggingCategory>
#include <QStringList>

namespace orlo::test {

// Every line the program logs while it lives, every category of the
// application switched on: for tests that some text appears in no log line.
class LogLines {
public:
    LogLines()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogLines::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("com.tovin.orlo.*=true"));
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules({});
        s_current = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_current) {
            s_current->m_lines.append(message);
            if (s_current->m_previous)
                s_current->m_previous(type, context, message);
        }
    }

    inline static LogLines* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace orlo::test
