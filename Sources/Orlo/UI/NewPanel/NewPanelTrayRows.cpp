/*
 * Turns a tray page and the host's inputs into the flat list of items to show. The entry point
 * picks a builder by page kind, and the builders put the list together from a few small row
 * makers, giving each row the action that picking it stands for. Moving between pages is such an
 * action too, and it carries the whole target page. The Ollama page takes two steps: the model
 * list and account state first become typed lines, and those lines then become items. Nothing is
 * kept between calls, so a changed input shows up only when the items are built again.
 */
#include "Orlo/UI/NewPanel/NewPanelTrayRows.h"

#include "OrloCore/Agents/AgentRegistry.h"

namespace orlo {

namespace {

using Item = NewPanelTrayItem;
using Action = NewPanelTrayAction;
using Page = NewPanelTrayPage;

// Fills in what the plain rows share. Kind stays at its default, row, while tint, chevron, dimming
// and digit stay off until the caller sets them on the returned item.
Item row(int index, QString symbol, QString title, Action action, QString help = {})
{
    Item item;
    item.index = index;
    item.symbol = std::move(symbol);
    item.title = std::move(title);
    item.action = std::move(action);
    item.help = std::move(help);
    return item;
}

Item backRow(const Page& page, const QString& title)
{
    // Page::parent has no answer for the agents, panels and install pages; the agents page stands
    // in then. Install pages need another target, so installPage builds its own back row.
    Item item = row(0, QStringLiteral("chevron.left"), title, Action::go(Page::parent(page).value_or(Page::agents())));
    item.isBack = true;
    return item;
}

Item header(int index, const QString& text)
{
    Item item;
    item.kind = Item::Kind::header;
    item.index = index;
    item.title = text;
    // The default action is of kind none, so a header carries nothing to run.
    item.action = {};
    return item;
}

// An agent row: installed, it runs `installed`; missing, it opens the
// install page that returns to `origin`.
Item agentRow(int index, const AgentTrayRow& agent, Action installed, const NewPanelTrayInstallOrigin& origin)
{
    Item item = row(index, agent.symbol, agent.title,
                    agent.isInstalled ? std::move(installed) : Action::go(Page::install(agent.id, origin)), agent.help);
    item.tintName = agent.tintName;
    // A missing agent is dimmed yet still has an action: its row leads to the install page, which
    // the chevron marks.
    item.dimmed = !agent.isInstalled;
    item.chevron = !agent.isInstalled;
    return item;
}

Action agentAction(AgentID id)
{
    Action action;
    action.kind = Action::Kind::agent;
    action.agent = id;
    return action;
}

Action simple(Action::Kind kind)
{
    Action action;
    action.kind = kind;
    return action;
}

// Adds the link to the other main page, with looks chosen by the target. Both callers append it
// last, so leaving it out shifts no other index.
void crossLink(QList<Item>& items, const NewPanelTrayInputs& inputs, const Page& target, int index)
{
    if (!inputs.showsPageSwitch)
        return;
    Item item = target.kind == Page::Kind::panels
                    ? row(index, QStringLiteral("rectangle.split.2x1"), QStringLiteral("Panels"), Action::go(target),
                          QStringLiteral("Shell and Browser panels"))
                    : row(index, QStringLiteral("sparkles"), QStringLiteral("Agents"), Action::go(target),
                          QStringLiteral("Coding runtimes and agents"));
    item.chevron = true;
    items.append(item);
}

QList<Item> agentsPage(const NewPanelTrayInputs& inputs)
{
    QList<Item> items;
    const int n = int(inputs.agents.size());
    for (int i = 0; i < n; ++i) {
        Item item = agentRow(i, inputs.agents[i], agentAction(inputs.agents[i].id), NewPanelTrayInstallOrigin::agents());
        // Indexes count from 0 and digits from 1. With three agents, their rows have indexes 0 to
        // 2 and digits 1 to 3, and the Ollama row has index 3 and digit 4. This must stay in step
        // with NewPanelTrayPage::digitTargets, which lists the same targets in the same order.
        item.shortcut = i + 1;
        items.append(item);
    }
    Item ollama = row(n, QStringLiteral("desktopcomputer"), QStringLiteral("Ollama models"), Action::go(Page::localModel()),
                      QStringLiteral("Run a local or cloud Ollama model in an agent panel"));
    ollama.shortcut = n + 1;
    ollama.chevron = true;
    items.append(ollama);
    // This row and the page link after it get no digit, as digitTargets ends with the local
    // models.
    Item custom = row(n + 1, QStringLiteral("person.crop.circle"), QStringLiteral("Custom agents"),
                      Action::go(Page::customAgents()), QStringLiteral("Reviewer, your own agents, and the way to make one"));
    custom.chevron = true;
    items.append(custom);
    crossLink(items, inputs, Page::panels(), n + 2);
    return items;
}

QList<Item> panelsPage(const NewPanelTrayInputs& inputs)
{
    QList<Item> items;
    Item shell = row(0, QStringLiteral("terminal"), QStringLiteral("Shell"), simple(Action::Kind::shell));
    // Digits 1 and 2 follow the order in which digitTargets lists the shell and the browser.
    shell.shortcut = 1;
    Item browser = row(1, QStringLiteral("globe"), QStringLiteral("Browser"), simple(Action::Kind::browser));
    browser.shortcut = 2;
    items << shell << browser;
    crossLink(items, inputs, Page::agents(), 2);
    return items;
}

QList<Item> customAgentsPage(const NewPanelTrayInputs& inputs)
{
    QList<Item> items{backRow(Page::customAgents(), QStringLiteral("Custom agents"))};
    Item reviewer = row(1, QStringLiteral("eyeglass"), QStringLiteral("Reviewer"), Action::go(Page::reviewer()),
                        QStringLiteral("Choose which coding runtime should run the Reviewer"));
    reviewer.chevron = true;
    items.append(reviewer);
    // The back row and the Reviewer hold 0 and 1. With two custom agents the loop uses 2 and 3 and
    // leaves 4 for the create row.
    int index = 2;
    for (const CustomAgent& agent : inputs.customAgents) {
        Item item = row(index++, QStringLiteral("person.crop.circle"), agent.name, Action::go(Page::customAgent(agent.id)),
                        agent.description);
        item.chevron = true;
        items.append(item);
    }
    items.append(row(index, QStringLiteral("plus"), QStringLiteral("Create an agent\u2026"),
                     simple(Action::Kind::createAgent), QStringLiteral("Create a reusable role")));
    return items;
}

QList<Item> reviewerPage(const NewPanelTrayInputs& inputs)
{
    QList<Item> items{backRow(Page::reviewer(), QStringLiteral("Reviewer")), header(1, QStringLiteral("Run with"))};
    for (int i = 0; i < inputs.agents.size(); ++i) {
        // A pick here chooses the agent that runs the Reviewer; it opens no panel.
        Action choose = agentAction(inputs.agents[i].id);
        // The agent id set by agentAction stays; only the kind changes. A missing agent's row
        // drops this action and opens the install page instead, with the Reviewer page as its
        // origin.
        choose.kind = Action::Kind::reviewerAgent;
        items.append(agentRow(i + 2, inputs.agents[i], choose, NewPanelTrayInstallOrigin::reviewer()));
    }
    return items;
}

QList<Item> customAgentPage(const Page& page, const NewPanelTrayInputs& inputs)
{
    const auto found = std::find_if(inputs.customAgents.cbegin(), inputs.customAgents.cend(),
                                    [&](const CustomAgent& agent) { return agent.id == page.customAgentId; });
    // An id that matches no custom agent gives an empty list, without a back row. The return also
    // keeps the end iterator from being dereferenced below.
    if (found == inputs.customAgents.cend())
        return {};
    QList<Item> items{backRow(page, found->name)};
    // Index 1 is reserved for the description even when there is none. The items then run 0, 2, 3
    // and so on, so an index here is not always the position in the list.
    if (!found->description.isEmpty())
        items.append(header(1, found->description));
    items.append(header(2, QStringLiteral("Run with")));
    // The rows may come back in another order than inputs.agents, so the loop has to take ids from
    // rows and not from the inputs.
    const QList<AgentTrayRow> rows = NewPanelTrayRows::runtimeRows(*found, inputs.agents);
    for (int i = 0; i < rows.size(); ++i) {
        Action action;
        action.kind = Action::Kind::customAgent;
        action.agent = rows[i].id;
        action.customAgentId = found->id;
        items.append(agentRow(i + 3, rows[i], action, NewPanelTrayInstallOrigin::customAgent(found->id)));
    }
    return items;
}

QList<Item> installPage(const Page& page)
{
    // The way back depends on where the install page was opened: an origin of kind reviewer leads
    // to the Reviewer page, one of kind customAgent to the page of that very agent.
    Item back = row(0, QStringLiteral("chevron.left"), AgentRegistry::descriptor(page.agent).displayName,
                    Action::go(Page::of(page.origin)));
    back.isBack = true;
    Item guide;
    guide.kind = Item::Kind::installGuide;
    guide.index = 1;
    guide.guideAgent = page.agent;
    return {back, guide};
}

QList<Item> localModelPage(const NewPanelTrayInputs& inputs)
{
    QList<Item> items{backRow(Page::localModel(), QStringLiteral("Ollama models"))};
    const QList<LocalModelRow> rows = NewPanelTrayRows::localModel(inputs.models, inputs.account);
    // Each line's index is its position plus 1, because the back row holds 0.
    for (int p = 0; p < rows.size(); ++p) {
        const LocalModelRow& r = rows[p];
        if (const auto* notice = std::get_if<LocalModelRow::Notice>(&r.value)) {
            items.append(header(p + 1, notice->text));
        } else if (const auto* signIn = std::get_if<LocalModelRow::SignIn>(&r.value)) {
            Action action;
            action.kind = Action::Kind::ollamaSignIn;
            action.url = signIn->url;
            items.append(row(p + 1, QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("Sign in to Ollama\u2026"),
                             action, NewPanelTrayRows::signInHelp));
        } else {
            // Notice and SignIn are handled above, so the variant holds a Model here. A further
            // alternative would need its own branch before this one, since std::get throws on a
            // mismatch.
            const OllamaModel& model = std::get<LocalModelRow::Model>(r.value).model;
            const NewPanelTrayRows::OllamaModelPresentation look = NewPanelTrayRows::presentation(model);
            Action action;
            action.kind = Action::Kind::localModel;
            action.model = model;
            items.append(row(p + 1, look.symbol, look.title, action, look.help));
        }
    }
    // The box follows whatever lines there are, even a lone notice. With one notice and two models
    // it gets index 4.
    Item box;
    box.kind = Item::Kind::launchAnyway;
    box.index = int(rows.size()) + 1;
    box.title = QStringLiteral("Launch even if Ollama warns");
    items.append(box);
    return items;
}

const QString sizeSeparator = QStringLiteral("  \u00B7  ");

} // namespace

QList<NewPanelTrayItem> NewPanelTrayRows::items(const NewPanelTrayPage& page, const NewPanelTrayInputs& inputs)
{
    switch (page.kind) {
    case Page::Kind::agents:
        return agentsPage(inputs);
    case Page::Kind::panels:
        return panelsPage(inputs);
    case Page::Kind::customAgents:
        return customAgentsPage(inputs);
    case Page::Kind::reviewer:
        return reviewerPage(inputs);
    case Page::Kind::customAgent:
        return customAgentPage(page, inputs);
    case Page::Kind::install:
        return installPage(page);
    case Page::Kind::localModel:
        return localModelPage(inputs);
    }
    // Reached only by a kind outside the enum, as the cases above cover all its names.
    return {};
}

QList<AgentTrayRow> NewPanelTrayRows::runtimeRows(const CustomAgent& agent, const QList<AgentTrayRow>& agents)
{
    const std::optional<AgentID> preferred = customAgentRuntimeAgentId(agent.preferredRuntime);
    // Without a preferred agent the rows keep the order they came in.
    if (!preferred)
        return agents;
    QList<AgentTrayRow> rows = agents;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].id == *preferred) {
            // Moving, unlike swapping, keeps the others in order: A, B, C, D with C preferred
            // becomes C, A, B, D. Whether C is installed plays no part. The loop stops at the
            // first match, and with no match the order is unchanged.
            rows.move(i, 0);
            break;
        }
    }
    return rows;
}

QList<LocalModelRow> NewPanelTrayRows::localModel(const std::optional<OllamaModelList>& models,
                                                  const OllamaSignInState& account)
{
    // No list at all means the answer is still awaited, which is different from an empty list.
    // This test comes first because the ones below dereference models.
    if (!models)
        return {{LocalModelRow::Notice{QStringLiteral("Looking for Ollama models\u2026")}}};
    // Handled before the list is read, so that asModels() is not dereferenced for an unreachable
    // Ollama.
    if (models->isUnreachable())
        return {{LocalModelRow::Notice{QStringLiteral("Start Ollama, then reopen this page.")}}};
    const auto* signedOut = std::get_if<OllamaSignInState::SignedOut>(&account.value);
    // Set only when the account is signed out and has a URL. Every sign-in row below depends on
    // it, so a signed-in or unknown account gets none.
    const std::optional<QUrl> signInURL = signedOut ? signedOut->signInURL : std::nullopt;
    QList<LocalModelRow> rows;
    if (models->isEmpty()) {
        QString text = QStringLiteral("No Ollama models available \u2014 run ollama pull <model>");
        // With a URL the text leaves out the command, because the sign-in row follows it; without
        // one the command is the only hint.
        if (signedOut)
            text += signInURL ? QStringLiteral(". Cloud models also need a signed-in Ollama.")
                              : QStringLiteral(". Cloud models also need ollama signin.");
        rows.append({LocalModelRow::Notice{text}});
        if (signInURL)
            rows.append({LocalModelRow::SignIn{*signInURL}});
        return rows;
    }
    const QList<OllamaModel>& list = *models->asModels();
    const bool anyCloud = std::any_of(list.cbegin(), list.cend(),
                                      [](const OllamaModel& m) { return m.location == OllamaModelLocation::cloud; });
    // A list of local models alone says nothing about the account. With one cloud and one local
    // model, signed out with a URL, the result is four lines: notice, sign-in, and the two models
    // in list order.
    if (anyCloud) {
        rows.append({LocalModelRow::Notice{cloudNotice(account)}});
        if (signInURL)
            rows.append({LocalModelRow::SignIn{*signInURL}});
    }
    for (const OllamaModel& model : list)
        rows.append({LocalModelRow::Model{model}});
    return rows;
}

QString NewPanelTrayRows::cloudNotice(const OllamaSignInState& account)
{
    if (const auto* in = std::get_if<OllamaSignInState::SignedIn>(&account.value))
        return QStringLiteral("Cloud models use your Ollama account (") + in->account.name
               + QStringLiteral("), shared across Orlo identities. Cloud usage may be metered.");
    if (const auto* out = std::get_if<OllamaSignInState::SignedOut>(&account.value)) {
        return out->signInURL
                   ? QStringLiteral("Signed out of Ollama \u2014 cloud models will fail at the first prompt.")
                   : QStringLiteral("Signed out of Ollama \u2014 cloud models will fail at the first prompt. Run ollama signin.");
    }
    // Covers an account that is neither signed in nor signed out, so the text names the
    // requirement without claiming a state.
    return QStringLiteral("Cloud models require ollama signin, shared across Orlo identities. Cloud usage may be metered.");
}

NewPanelTrayRows::OllamaModelPresentation NewPanelTrayRows::presentation(const OllamaModel& model)
{
    // The separator is part of the size text, so a model without a size leaves no stray dot. A
    // cloud model "m" of size "8B" reads "m  ·  8B  ·  Cloud", and without the size "m  ·  Cloud".
    const QString size = model.parameterSize ? sizeSeparator + *model.parameterSize : QString();
    // Tested before tool support, so a cloud model gets the usage text even if it lists no tools.
    if (model.location == OllamaModelLocation::cloud)
        return {QStringLiteral("cloud"), model.name + size + sizeSeparator + QStringLiteral("Cloud"),
                QStringLiteral("Run ") + model.name
                    + QStringLiteral(" through Ollama Cloud \u2014 uses your Ollama account and may consume cloud usage")};
    if (model.supportsTools)
        return {QStringLiteral("cube"), model.name + size,
                QStringLiteral("Run ") + model.name + QStringLiteral(" locally in an agent panel")};
    // Same symbol and title as a model with tools; only the help text warns, and the row can still
    // be picked.
    return {QStringLiteral("cube"), model.name + size,
            model.name + QStringLiteral(" does not advertise tool calling \u2014 an agent will likely fail with it")};
}

} // namespace orlo
