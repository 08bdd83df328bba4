#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace orlo {

class ChromiumJar;

// The dialogs through which a page's files pass, shown over the
// application's window: the files a page's file input asks for, and where a
// download of a page goes. Main thread only.
struct BridgeFileDialogs {
    // The files the user picks (one, or several) go to chosen while context
    // lives.
    static void chooseFiles(QWidget* over, bool several, QObject* context, std::function<void(const QStringList&)> chosen);
    // Chromium starts a download of the page at pageURL: the user says where
    // it goes, and the jar is told (nowhere when the dialog is cancelled).
    static void askWhereToSave(QWidget* over, const QString& pageURL, ChromiumJar* jar, const QString& guid,
                               const QString& suggestedName);
};

} // namespace orlo
