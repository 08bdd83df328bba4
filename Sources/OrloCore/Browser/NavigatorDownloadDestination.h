#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

namespace NavigatorDownloadDestination {
// A free file in the folder for a suggested name: the name itself, else
// "<base> 2.<ext>", "<base> 3.<ext>" ...; none for a name that is empty,
// "." or "..", holds a path separator or a control or format character, or
// would leave the folder.
std::optional<QString> uniquePath(const QString& name, const QString& directory,
                                  const std::function<bool(const QString& path)>& fileExists);
} // namespace NavigatorDownloadDestination

namespace NavigatorPopupTitle {
// The address's host; "Sign in" without one.
QString title(const std::optional<QUrl>& url);
} // namespace NavigatorPopupTitle

} // namespace orlo
