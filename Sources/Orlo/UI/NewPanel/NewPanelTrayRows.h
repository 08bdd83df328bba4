#pragma once

#include "Orlo/UI/NewPanel/NewPanelTrayPage.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloShell/Probes/OllamaAccountReader.h"
#include "OrloShell/Probes/OllamaModels.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orlo {

// One line of the local-model page: a model to launch, an explanatory line,
// or the row that opens the Ollama account's sign-in page.
struct LocalModelRow {
    struct Model {
        OllamaModel model;
        bool operator==(const Model&) const = default;
    };
    struct Notice {
        QString text;
        bool operator==(const Notice&) const = default;
    };
    struct SignIn {
        QUrl url;
        bool operator==(const SignIn&) const = default;
    };
    std::variant<Model, Notice, SignIn> value;
    bool operator==(const LocalModelRow&) const = default;
};

// What a row of the tray does when picked: a page change or one callback.
struct NewPanelTrayAction {
    enum class Kind { setPage, shell, agent, reviewerAgent, customAgent, createAgent, browser, ollamaSignIn, localModel, none };
    Kind kind = Kind::none;
    NewPanelTrayPage page;    // setPage
    AgentID agent = AgentID::claudeCode; // agent, reviewerAgent, customAgent
    QUuid customAgentId;      // customAgent
    QUrl url;                 // ollamaSignIn
    OllamaModel model;        // localModel

    static NewPanelTrayAction go(const NewPanelTrayPage& page)
    {
        NewPanelTrayAction action;
        action.kind = Kind::setPage;
        action.page = page;
        return action;
    }
    bool operator==(const NewPanelTrayAction&) const = default;
};

// One item of a tray page, in the order and with the entrance index the page
// shows it: a row (symbol, title, digit, looks, help, action), a section
// header, the install guide of an agent, or the "Launch even if Ollama
// warns" box.
struct NewPanelTrayItem {
    enum class Kind { row, header, installGuide, launchAnyway };
    Kind kind = Kind::row;
    int index = 0;
    QString symbol;
    // The agent row's tint name ("orange", "teal", other); none: untinted.
    std::optional<QString> tintName;
    QString title;
    bool isBack = false;
    bool dimmed = false;
    bool chevron = false;
    std::optional<int> shortcut;
    QString help;
    NewPanelTrayAction action;
    AgentID guideAgent = AgentID::claudeCode; // installGuide

    bool operator==(const NewPanelTrayItem&) const = default;
};

// What the tray's host gives it.
struct NewPanelTrayInputs {
    QList<AgentTrayRow> agents;
    QList<CustomAgent> customAgents;
    std::optional<OllamaModelList> models;
    OllamaSignInState account = OllamaSignInState::unknown();
    bool showsPageSwitch = true;
};

// The pure rules of the tray's pages: which items each page shows, and how
// the Ollama inputs become rows and texts.
namespace NewPanelTrayRows {

struct OllamaModelPresentation {
    QString symbol;
    QString title;
    QString help;
    bool operator==(const OllamaModelPresentation&) const = default;
};

QList<NewPanelTrayItem> items(const NewPanelTrayPage& page, const NewPanelTrayInputs& inputs);

QList<LocalModelRow> localModel(const std::optional<OllamaModelList>& models, const OllamaSignInState& account);
QString cloudNotice(const OllamaSignInState& account);
OllamaModelPresentation presentation(const OllamaModel& model);
// The agent rows of a custom agent's page: its preferred agent first.
QList<AgentTrayRow> runtimeRows(const CustomAgent& agent, const QList<AgentTrayRow>& agents);

inline const QString signInHelp =
    QStringLiteral("Opens ollama.com in your browser to link this computer's Ollama to your account");

} // namespace NewPanelTrayRows

} // namespace orlo
