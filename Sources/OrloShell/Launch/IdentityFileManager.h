#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QString>

#include <functional>

namespace orlo {

// The file operations the identity folders are made with; tests may replace
// single operations to make them fail.
struct IdentityFileManager {
    std::function<bool(const QString& path)> exists; // following symbolic links
    std::function<bool(const QString& path)> isDirectory; // following symbolic links
    std::function<bool(const QString& path)> isSymbolicLink; // the path itself, dangling or not
    std::function<Status(const QString& path)> createDirectory; // with intermediate folders; an existing folder is fine
    std::function<Status(const QString& link, const QString& target)> createSymbolicLink;
    std::function<Status(const QString& from, const QString& to)> copyItem;
    std::function<Status(const QString& from, const QString& to)> moveItem;
    std::function<Status(const QString& path)> removeItem; // a link itself, a file or an empty folder

    // The real file system.
    static IdentityFileManager system();
};

} // namespace orlo
