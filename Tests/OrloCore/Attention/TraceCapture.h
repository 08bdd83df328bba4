/*
 * Swaps in a process-wide Qt message handler and keeps text and level of one category's messages,
 * dropping the rest, until the destructor restores the earlier handler. The lists are static
 * because the handler is a plain function pointer without an object.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the lines written to the attention trace while it exists.
class TraceCapture {
public:
    TraceCapture()
    {
        lines().clear();
        levels().clear();
        m_previous = qInstallMessageHandler(&TraceCapture::handle);
    }
    ~TraceCapture() { qInstallMessageHandler(m_previous); }

    QStringList take()
    {
        // Empties the texts only; levels() keeps growing until the next construction.
        QStringList result = lines();
        lines().clear();
        return result;
    }
    static QList<QtMsgType>& levels()
    {
        static QList<QtMsgType> list;
        return list;
    }

private:
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, "com.tovin.orlo.notch") == 0) {
            lines().append(message);
            levels().append(type);
        }
    }
    QtMessageHandler m_previous = nullptr;
};
