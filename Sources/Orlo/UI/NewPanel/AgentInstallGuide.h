#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace orlo {

// Shown in place of an agent whose program was not found: the install
// command with a copy button, a link to the setup documentation, "Check
// again", and a note that the agent asks for a sign-in on first use. The
// caller supplies what "Check again" does (done is called when its look has
// ended) and says while a look runs; the guide keeps no state of its own.
class AgentInstallGuide : public QWidget {
    Q_OBJECT

public:
    using Recheck = std::function<void()>;

    AgentInstallGuide(AgentID id, Recheck onRecheck, QWidget* parent = nullptr);

    AgentID agent() const { return m_id; }
    void setRechecking(bool rechecking);

    // Puts the install command on the clipboard, replacing what was there.
    void copyCommand();

    QLabel* commandLabel() const { return m_command; }
    QToolButton* copyButton() const { return m_copy; }
    QLabel* docsLink() const { return m_docs; }
    QPushButton* checkAgainButton() const { return m_checkAgain; }
    QLabel* signInNote() const { return m_note; }

private:
    AgentID m_id;
    Recheck m_onRecheck;
    QLabel* m_command = nullptr;
    QToolButton* m_copy = nullptr;
    QLabel* m_docs = nullptr;
    QPushButton* m_checkAgain = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace orlo
