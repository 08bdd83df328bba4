/*
 * Carries messages between a generated page and the application in both directions. The page
 * script posts a small object when the last row of an open file section comes into view, and
 * event() turns that object into a typed value or rejects it. The call builders go the other way:
 * they return JavaScript text for the caller to evaluate and run nothing themselves.
 */
#include "OrloSessionUI/Pages/ReviewBridge.h"

#include "OrloSessionUI/Pages/Html.h"

#include <QJsonObject>

namespace orlo::ReviewBridge {

// The toggle listener captures because toggle events do not bubble. The mark on a last row keeps
// repeated watch() calls from observing it twice, and seen has no prototype, so a path such as
// "constructor" does not count as already reported.
const QString& script()
{
    // The end of a file is its last rendered row: a line of the inline layout
    // or a row of the side-by-side one.
    static const QString text = QStringLiteral(R"JS(<script>
(function () {
  function post(message) {
    try { window.orlo.postMessage(message); } catch (error) {}
  }
  var seen = Object.create(null);
  var observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (!entry.isIntersecting) return;
      var file = entry.target.closest('details.file');
      if (!file || !file.open) return;
      var path = file.getAttribute('data-path');
      if (!path || seen[path]) return;
      seen[path] = true;
      post({ kind: 'fileVisible', path: path });
    });
  });
  function watch() {
    document.querySelectorAll('details.file').forEach(function (file) {
      var rows = file.querySelectorAll('.line, .pair');
      var last = rows[rows.length - 1];
      if (last && !last.dataset.orloWatched) {
        last.dataset.orloWatched = '1';
        observer.observe(last);
      }
    });
  }
  document.addEventListener('toggle', watch, true);
  window.orloReveal = function (anchorId) {
    var element = document.getElementById(anchorId);
    if (!element) return;
    var holder = element.closest('details.file') || element;
    if (holder.tagName === 'DETAILS') holder.open = true;
    watch();
    element.scrollIntoView({ block: 'start' });
  };
  watch();
})();
</script>)JS");
    return text;
}

std::optional<ReviewBridgeEvent> event(const QJsonValue& body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject message = body.toObject();
    // A missing key gives an undefined value, so the isString() checks below reject absent fields
    // too.
    const QJsonValue kind = message.value(QLatin1String("kind"));
    const QJsonValue path = message.value(QLatin1String("path"));
    if (!kind.isString() || kind.toString() != u"fileVisible" || !path.isString() || path.toString().isEmpty())
        return std::nullopt;
    return ReviewBridgeEvent{path.toString()};
}

QString revealCall(const QString& anchorId)
{
    // The test before && makes the call do nothing in a page that defines no orloReveal.
    return QStringLiteral("window.orloReveal && window.orloReveal(") + Html::jsonArgument(anchorId) + QStringLiteral("[0])");
}

QString scrollToAnchorCall(const QString& elementId)
{
    return QStringLiteral("(function(){var e=document.getElementById(") + Html::jsonArgument(elementId)
        + QStringLiteral("[0]);if(e){e.scrollIntoView();}return 0;})()");
}

QString readScrollCall()
{
    return QStringLiteral("window.scrollY");
}

QString restoreScrollCall(double y)
{
    // Fixed notation with one decimal: 120.26 becomes 120.3, and a large offset gets no exponent.
    return QStringLiteral("window.scrollTo({top: ") + QString::number(y, 'f', 1) + QStringLiteral(", behavior: 'instant'}); 0");
}

} // namespace orlo::ReviewBridge
