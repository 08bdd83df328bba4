#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace orlo {

// Asks for a new name and, when icons are offered, an icon. It edits nothing:
// onCommit gets the trimmed name and the chosen icon, at most once, and the
// sheet closes. A blank name is refused silently.
class RenameSheet : public QDialog {
    Q_OBJECT

public:
    using Commit = std::function<void(const QString& name, const std::optional<QString>& icon)>;

    RenameSheet(const QString& title, const QStringList& iconOptions, const QString& name,
                const std::optional<QString>& icon, Commit onCommit, QWidget* parent = nullptr);

    // Commits a name that is not blank and closes; otherwise stays open.
    void commit();

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QToolButton* iconTile(const QString& symbol) const { return m_tiles.value(symbol); }
    const std::optional<QString>& icon() const { return m_icon; }

private:
    void showIcon();

    QLineEdit* m_name = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QHash<QString, QToolButton*> m_tiles;
    std::optional<QString> m_icon;
    Commit m_onCommit;
    bool m_committed = false;
};

} // namespace orlo
