/*
 * Turns the sign-in state of the local Ollama server into display rows and lays those rows out as
 * a card. The state passes through ollamaRow into a list of no more than one row, and the section
 * view builds its widgets from such a list once, in its constructor, without keeping the list.
 * Showing a changed state therefore takes a new view. A row gets a button only when it carries a
 * sign-in URL, and a click hands that URL to the caller's callback.
 */
#include "Orlo/UI/Settings/ProviderAccounts.h"

#include "Orlo/UI/Settings/AccountCardTile.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

std::optional<ProviderAccountRow> ProviderAccounts::ollamaRow(const OllamaSignInState& state)
{
    // Filled by position, so the values must stay in the struct's field order. The email, status
    // line and URL start empty and are set by the branches below.
    ProviderAccountRow row{QStringLiteral("Ollama"),
                           QStringLiteral("cube"),
                           std::nullopt,
                           {},
                           QStringLiteral("One Ollama sign-in serves every Space \u2014 it belongs to this computer, not to an identity."),
                           std::nullopt,
                           QStringLiteral("Provision")};
    if (const auto* in = state.asSignedIn()) {
        row.email = in->account.email;
        // With a plan "pro" the line reads "Signed in · pro"; with no plan the separator goes too.
        row.statusLine = in->account.plan ? QStringLiteral("Signed in \u00b7 ") + *in->account.plan : QStringLiteral("Signed in");
        return row;
    }
    if (const auto* out = state.asSignedOut()) {
        row.statusLine = QStringLiteral("Signed out \u2014 cloud models will fail");
        // Set in this branch alone, so a signed-in row never shows the button.
        row.signInURL = out->signInURL;
        return row;
    }
    return std::nullopt;
}

QList<ProviderAccountRow> ProviderAccounts::rows(const OllamaSignInState& ollama)
{
    if (const std::optional<ProviderAccountRow> row = ollamaRow(ollama))
        return {*row};
    return {};
}

ProviderAccountsSectionView::ProviderAccountsSectionView(const QList<ProviderAccountRow>& rows,
                                                         std::function<void(const QUrl&)> onSignIn, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("providerAccounts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsStyle::Card(this, 0.05, 10);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(SettingsStyle::sectionHeader(QStringLiteral("Other providers"), card));
    for (int i = 0; i < rows.size(); ++i) {
        const ProviderAccountRow& row = rows[i];
        // Drawn before every row but the first, so three rows get two dividers.
        if (i > 0) {
            auto* divider = new QFrame(card);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            column->addWidget(divider);
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->setContentsMargins(0, 8, 0, 8);
        line->addWidget(new AccountCardTile(row.symbol, QString(), card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SettingsStyle::label(row.providerName, card, 0.95, true));
        // Without an email the status takes its place, at the default scale of 0.85 instead of
        // 0.75.
        if (row.email) {
            texts->addWidget(SettingsStyle::secondaryLabel(*row.email, card));
            texts->addWidget(SettingsStyle::secondaryLabel(row.statusLine, card, 0.75));
        } else {
            texts->addWidget(SettingsStyle::secondaryLabel(row.statusLine, card));
        }
        QLabel* note = SettingsStyle::secondaryLabel(row.note, card, 0.75);
        note->setWordWrap(true);
        texts->addWidget(note);
        line->addLayout(texts, 1);
        if (row.signInURL) {
            auto* action = new QPushButton(row.actionLabel, card);
            action->setObjectName(QStringLiteral("providerSignIn"));
            // A push button in a dialog is auto-default unless told otherwise, and Enter could
            // then press it.
            action->setAutoDefault(false);
            // Callback and URL are captured by value because the rows may be gone by the time of
            // the click. Calling an empty std::function would throw, hence the test.
            connect(action, &QPushButton::clicked, this, [onSignIn, url = *row.signInURL] {
                if (onSignIn)
                    onSignIn(url);
            });
            line->addWidget(action, 0, Qt::AlignVCenter);
        }
        column->addLayout(line);
    }
}

} // namespace orlo
