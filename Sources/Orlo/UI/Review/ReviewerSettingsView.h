#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace orlo {

class ReviewerPrefsStore;
class SaveFailureNotice;

// The reviewer pane of the settings: which agent gives second opinions (or
// Automatic), its model, and, read-only, the prompt it is given. A choice the
// settings file refuses is told at the pane's foot.
class ReviewerSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit ReviewerSettingsView(ReviewerPrefsStore* store, QWidget* parent = nullptr);

    QComboBox* agentPicker() const { return m_agent; }
    QLineEdit* modelField() const { return m_model; }
    QGroupBox* modelSection() const { return m_modelSection; }
    QString modelFooter() const;
    QString promptText() const;
    SaveFailureNotice* saveFailureNotice() const { return m_saveFailure; }

private:
    void refresh();

    QPointer<ReviewerPrefsStore> m_store;
    QComboBox* m_agent;
    QGroupBox* m_modelSection;
    QLineEdit* m_model;
    QLabel* m_modelFooter;
    QPlainTextEdit* m_prompt;
    SaveFailureNotice* m_saveFailure;
};

} // namespace orlo
