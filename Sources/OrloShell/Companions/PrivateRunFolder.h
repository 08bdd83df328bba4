#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The private working folder of one headless agent run:
// "<base>/<purpose>/<UUID>", both folders 0700, the purpose folder kept for
// later runs and the run's folder removed with everything in it when this
// value goes. Not copyable.
class PrivateRunFolder {
public:
    // The user's private temporary folder ($XDG_RUNTIME_DIR/orlo, else
    // ~/.cache/Orlo/tmp), never the shared /tmp; empty when it cannot be made.
    static QString defaultBase();

    // None when the base is empty or a folder cannot be made.
    static std::optional<PrivateRunFolder> make(const QString& base, const QString& purpose);

    PrivateRunFolder(PrivateRunFolder&& other) noexcept;
    PrivateRunFolder& operator=(PrivateRunFolder&&) = delete;
    PrivateRunFolder(const PrivateRunFolder&) = delete;
    ~PrivateRunFolder();

    const QString& path() const { return m_path; }

private:
    explicit PrivateRunFolder(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace orlo
