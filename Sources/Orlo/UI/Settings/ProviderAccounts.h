#pragma once

#include "OrloShell/Probes/OllamaAccountReader.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

// A provider account that belongs to the machine rather than to an identity.
struct ProviderAccountRow {
    QString providerName; // also its identity
    QString symbol;
    std::optional<QString> email;
    QString statusLine;
    QString note;
    std::optional<QUrl> signInURL;
    QString actionLabel;
    bool operator==(const ProviderAccountRow&) const = default;
};

namespace ProviderAccounts {
// The local Ollama server's row; none while its state is unknown.
std::optional<ProviderAccountRow> ollamaRow(const OllamaSignInState& state);
QList<ProviderAccountRow> rows(const OllamaSignInState& ollama);
} // namespace ProviderAccounts

// The "OTHER PROVIDERS" card of the Accounts pane.
class ProviderAccountsSectionView : public QWidget {
    Q_OBJECT

public:
    ProviderAccountsSectionView(const QList<ProviderAccountRow>& rows, std::function<void(const QUrl&)> onSignIn,
                                QWidget* parent = nullptr);
};

} // namespace orlo
