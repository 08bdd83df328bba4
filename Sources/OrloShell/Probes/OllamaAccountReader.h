#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QObject;

namespace orlo {

// The online account the local model server is signed in to.
struct OllamaAccount {
    QString name; // never empty
    std::optional<QString> email;
    std::optional<QString> plan;
    bool operator==(const OllamaAccount&) const = default;
};

// Whether the server is signed in, and if not, where the user signs in.
struct OllamaSignInState {
    struct SignedIn {
        OllamaAccount account;
        bool operator==(const SignedIn&) const = default;
    };
    struct SignedOut {
        std::optional<QUrl> signInURL;
        bool operator==(const SignedOut&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };

    std::variant<SignedIn, SignedOut, Unknown> value = Unknown{};

    static OllamaSignInState signedIn(OllamaAccount account) { return {SignedIn{std::move(account)}}; }
    static OllamaSignInState signedOut(std::optional<QUrl> signInURL = std::nullopt)
    {
        return {SignedOut{std::move(signInURL)}};
    }
    static OllamaSignInState unknown() { return {Unknown{}}; }
    const SignedIn* asSignedIn() const { return std::get_if<SignedIn>(&value); }
    const SignedOut* asSignedOut() const { return std::get_if<SignedOut>(&value); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value); }
    bool operator==(const OllamaSignInState&) const = default;
};

// The answer of "/api/me": its body and HTTP status (0 when not HTTP).
struct OllamaAccountReply {
    QByteArray body;
    int status = 0;
    bool operator==(const OllamaAccountReply&) const = default;
};

// Sends "POST /api/me" with the body "{}" to a host ("host:port"). done runs
// on the thread that called.
struct OllamaAccountTransport {
    std::function<void(const QString& host, std::function<void(Result<OllamaAccountReply>)> done)> me;
};

namespace URLSessionOllamaAccountTransport {
// The real transport: one HTTP client of its own, parented to owner, with no
// stored cookies, cache or credentials and a 2-second time-out.
OllamaAccountTransport make(QObject* owner);
} // namespace URLSessionOllamaAccountTransport

namespace OllamaAccountParser {
// 200 with a non-empty "name": signed in; 401: signed out, with the sign-in
// address when the body names a usable one; anything else: unknown.
OllamaSignInState parse(const QByteArray& body, int status);
// An http or https address with a host; any other text gives none.
std::optional<QUrl> webURL(const QString& text);
} // namespace OllamaAccountParser

namespace OllamaAccountReader {
// The server's sign-in state; every failure becomes unknown.
void state(const QString& host, const OllamaAccountTransport& transport, std::function<void(OllamaSignInState)> done);
} // namespace OllamaAccountReader

} // namespace orlo
