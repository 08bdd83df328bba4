#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orlo {

// The sheet that names a new workstream of a project: a separate card on the
// same folder with its own Next list, memory, history and private brief. The
// name goes back through onCreate exactly as typed (the receiver trims it);
// Cancel and Escape create nothing.
class NewWorkstreamSheet : public QDialog {
    Q_OBJECT

public:
    NewWorkstreamSheet(const QString& parentName, bool fromAddFolder, std::function<void(const QString& name)> onCreate,
                       QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Return in the field, or "Create Workstream": nothing while the name is blank.
    void commit();

private:
    std::function<void(const QString&)> m_onCreate;
    QLineEdit* m_name = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_committed = false;
};

} // namespace orlo
