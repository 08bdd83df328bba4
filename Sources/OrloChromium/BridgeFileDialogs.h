#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace orlo {

class ChromiumJar;

// What a page's file input asks the user for: one file, several or a
// folder, and the file name extensions its accept attribute names.
struct FileChooserRequest {
    enum class Mode { oneFile, severalFiles, folder };
    Mode mode = Mode::oneFile;
    // Lower case, each once, in the order named; none: any file.
    QStringList extensions;
    bool operator==(const FileChooserRequest&) const = default;

    // From chromium's mode ("selectSingle", "selectMultiple") and the
    // input's attributes (DOM.describeNode's name, value list): a
    // webkitdirectory input asks for a folder, whatever it accepts.
    static FileChooserRequest of(const QString& chromiumMode, const QJsonArray& attributes);
    // An accept attribute's extensions (".png,.jpg;.jpeg"): media types
    // (image/*) name none, nor anything no file name pattern could take.
    static QStringList extensionsOf(const QString& accept);
};

// The dialogs through which a page's files pass, shown over the
// application's window: the files a page's file input asks for, and where a
// download of a page goes. Main thread only.
struct BridgeFileDialogs {
    // The files the user picks (one or several, of the request's extensions
    // first, any file second), or the folder, go to chosen while context
    // lives.
    static void chooseFiles(QWidget* over, const FileChooserRequest& request, QObject* context,
                            std::function<void(const QStringList&)> chosen);
    // Chromium starts a download of the page at pageURL: the user says where
    // it goes, and the jar is told (nowhere when the dialog is cancelled).
    static void askWhereToSave(QWidget* over, const QString& pageURL, ChromiumJar* jar, const QString& guid,
                               const QString& suggestedName);
};

} // namespace orlo
