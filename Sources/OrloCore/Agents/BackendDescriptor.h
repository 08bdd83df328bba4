#pragma once

#include "OrloCore/Agents/BackendID.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <variant>

namespace orlo {

// How a backend is selected for an agent process.
struct BackendInjection {
    // The launch sets this variable to this value in the agent's environment.
    struct Environment {
        QString key;
        QString value;
        bool operator==(const Environment&) const = default;
    };
    // The launch appends these arguments to the agent's arguments.
    struct Argv {
        QStringList arguments;
        bool operator==(const Argv&) const = default;
    };
    // Nothing is added: the agent talks to its vendor's own service.
    struct VendorDefault {
        bool operator==(const VendorDefault&) const = default;
    };

    std::variant<Environment, Argv, VendorDefault> value = VendorDefault{};

    static BackendInjection environment(QString key, QString value) { return {Environment{std::move(key), std::move(value)}}; }
    static BackendInjection argv(QStringList arguments) { return {Argv{std::move(arguments)}}; }
    static BackendInjection vendorDefault() { return {VendorDefault{}}; }
    const Environment* asEnvironment() const { return std::get_if<Environment>(&value); }
    const Argv* asArgv() const { return std::get_if<Argv>(&value); }
    bool isVendorDefault() const { return std::holds_alternative<VendorDefault>(value); }

    bool operator==(const BackendInjection&) const = default;
};

// How the account of a backend is held.
struct AuthMode {
    // The account lives in a file of this name.
    struct AccountFile {
        QString fileName;
        bool operator==(const AccountFile&) const = default;
    };
    struct ApiKey {
        bool operator==(const ApiKey&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<AccountFile, ApiKey, None> value = None{};

    static AuthMode accountFile(QString fileName) { return {AccountFile{std::move(fileName)}}; }
    static AuthMode apiKey() { return {ApiKey{}}; }
    static AuthMode none() { return {None{}}; }
    const AccountFile* asAccountFile() const { return std::get_if<AccountFile>(&value); }
    bool isApiKey() const { return std::holds_alternative<ApiKey>(value); }
    bool isNone() const { return std::holds_alternative<None>(value); }

    bool operator==(const AuthMode&) const = default;
};

// Where usage figures come from.
enum class UsageSource {
    cachedAccountFile,
    transcriptRateLimits,
    unmetered,
};

inline size_t qHash(UsageSource source, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(source), seed);
}

// How a backend is selected, how its account is held and where usage comes from.
struct BackendDescriptor {
    BackendID id;
    QString displayName;
    BackendInjection injection;
    AuthMode authMode;
    UsageSource usageSource = UsageSource::unmetered;

    bool operator==(const BackendDescriptor&) const = default;
};

} // namespace orlo
