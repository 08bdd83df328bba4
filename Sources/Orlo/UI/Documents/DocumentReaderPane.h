#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orlo {

class DocumentReaderModel;
class DocumentView;

// One text document, as a rule Markdown, rendered beside the project's
// panels and kept current as its file changes: a header (back to the panels
// when the host offers it, the file's name and folder, reveal, open in the
// editor, close) over the page, or "This file was moved or deleted.", or why
// it cannot be shown. A link to another Markdown file beside it opens in its
// place; a link to any other existing file or folder is revealed in the file
// manager, never opened.
class DocumentReaderPane : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onClose;
        // Show another document in this one's place.
        std::function<void(const QUrl&)> onOpenDocument;
        // Given by the page carousel only.
        std::function<void()> onBackToPanels;
        // Selects an item in the file manager; default: over D-Bus.
        std::function<void(const QUrl&)> reveal;
        // Opens the document in the first editor (else its default
        // application); default: the editor menu's.
        std::function<void(const QString& path)> openInEditor;
    };

    DocumentReaderPane(QUrl url, Actions actions, QWidget* parent = nullptr);
    ~DocumentReaderPane() override;

    void setUrl(const QUrl& url);
    const QUrl& url() const { return m_url; }
    DocumentReaderModel* model() const { return m_model; }
    DocumentView* webView() const { return m_web; }
    // The message shown instead of a page; empty while a page (or nothing) shows.
    QString message() const;
    QStringList headerTexts() const;

    // Where a clicked link to a local file leads; true when the reader took it.
    bool handleFileLink(const QUrl& link);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHeader();
    void refreshContent();

    QUrl m_url;
    Actions m_actions;
    DocumentReaderModel* m_model = nullptr;
    QLabel* m_fileName = nullptr;
    QLabel* m_folderName = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_message = nullptr;
    DocumentView* m_web = nullptr;
};

} // namespace orlo
