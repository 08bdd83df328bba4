#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The diagram script injected into pages that draw Mermaid diagrams: the
// shipped library followed by the initialisation script, both embedded as
// resources. The build embeds the library only when its SHA-256 is `sha256`.
class MermaidAsset {
public:
    MermaidAsset() = delete;

    static constexpr const char* version = "11.17.2";
    // 64 lower-case hexadecimal characters.
    static const char* const sha256;
    // Where the two resources are embedded.
    static constexpr const char* resourceFolder = ":/orlo/mermaid";

    // Library, a line feed, initialisation script; none when either is
    // missing. Read once per process.
    static std::optional<QString> userScriptSource();
    // The same from "mermaid.min.js" and "mermaid-init.js" in a folder.
    static std::optional<QString> combinedSource(const QString& folder);
};

} // namespace orlo
