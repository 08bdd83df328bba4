/*
 * Turns a device and its orientation into the DevTools commands that emulate it, and reads a
 * page's edge colours back through a script evaluated in the page. Commands come from one builder
 * that may refuse its input, and refused ones are dropped from the lists. A probe reply has to
 * pass the id and shape checks before its colours are parsed; a colour that does not parse leaves
 * just that edge unknown.
 */
#include "OrloCore/Browser/NavigatorDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace orlo {

namespace {

// JSON has no infinity or NaN and Qt would write null in their place, so a command holding one is
// refused. The check covers the direct members of params, not objects nested in them.
std::optional<QByteArray> command(int id, const QString& method, const QJsonObject& params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        if (it->isDouble() && !std::isfinite(it->toDouble()))
            return std::nullopt;
    const QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// The remaining commands keep their ids: if the first of ids 10, 11 and 12 is refused, the list
// holds 11 and 12. Match replies by id, not by position in the list.
QList<QByteArray> collected(const QList<std::optional<QByteArray>>& messages)
{
    QList<QByteArray> written;
    for (const auto& message : messages)
        if (message)
            written.append(*message);
    return written;
}

} // namespace

NavigatorDeviceFit NavigatorDeviceLayout::fit(const QSizeF& deviceSize, const QSizeF& available, double margin)
{
    const double width = available.width() - 2 * margin;
    const double height = available.height() - 2 * margin;
    double scale = 1;
    // The tighter direction decides: 402 by 874 in 500 by 700 with margin 20 compares 460/402 with
    // 660/874 and takes about 0.755. A panel no wider or higher than twice the margin leaves the
    // scale at 1.
    if (width > 0 && height > 0 && deviceSize.width() > 0 && deviceSize.height() > 0)
        scale = std::min(1.0, std::min(width / deviceSize.width(), height / deviceSize.height()));
    return {scale, deviceSize * scale};
}

double NavigatorDeviceLayout::scaleToFit(const QSizeF& deviceSize, const QSizeF& available, double margin)
{
    return fit(deviceSize, available, margin).scale;
}

NavigatorDeviceEmulation::NavigatorDeviceEmulation(const NavigatorDevice& device, bool rotated, double fitScale)
{
    // The emulated size is the screen less its insets, so a rotated 834 by 1194 tablet gives 1194
    // by 790. fitScale is stored unchecked; a non-finite one shows up later as a missing metrics
    // command.
    const QSizeF viewport = device.viewportSize(rotated);
    width = int(std::round(viewport.width()));
    height = int(std::round(viewport.height()));
    deviceScaleFactor = device.pixelRatio;
    scale = fitScale;
    landscape = rotated;
    userAgent = device.userAgent;
    platform = device.platform;
}

QList<QByteArray> NavigatorDeviceEmulation::messages(int firstId) const
{
    // Width and height were already swapped by the constructor when landscape is set; this tells
    // the page which way the screen is held.
    const QJsonObject orientation = landscape
        ? QJsonObject{{QStringLiteral("type"), QStringLiteral("landscapePrimary")}, {QStringLiteral("angle"), 90}}
        : QJsonObject{{QStringLiteral("type"), QStringLiteral("portraitPrimary")}, {QStringLiteral("angle"), 0}};
    return collected({
        command(firstId, QStringLiteral("Emulation.setDeviceMetricsOverride"),
                {{QStringLiteral("width"), width},
                 {QStringLiteral("height"), height},
                 {QStringLiteral("deviceScaleFactor"), deviceScaleFactor},
                 {QStringLiteral("mobile"), true},
                 {QStringLiteral("scale"), scale},
                 {QStringLiteral("screenOrientation"), orientation}}),
        command(firstId + 1, QStringLiteral("Emulation.setUserAgentOverride"),
                {{QStringLiteral("userAgent"), userAgent}, {QStringLiteral("platform"), platform}}),
        command(firstId + 2, QStringLiteral("Emulation.setTouchEmulationEnabled"),
                {{QStringLiteral("enabled"), true}, {QStringLiteral("maxTouchPoints"), 5}}),
    });
}

// Uses the same id offsets as messages(), so starting and ending with the same firstId would make
// their replies impossible to tell apart.
QList<QByteArray> NavigatorDeviceEmulation::clearMessages(int firstId)
{
    return collected({
        command(firstId, QStringLiteral("Emulation.clearDeviceMetricsOverride"), {}),
        command(firstId + 1, QStringLiteral("Emulation.setUserAgentOverride"), {{QStringLiteral("userAgent"), QString()}}),
        command(firstId + 2, QStringLiteral("Emulation.setTouchEmulationEnabled"), {{QStringLiteral("enabled"), false}}),
    });
}

std::optional<NavigatorTintColor> NavigatorTintColor::fromCss(const QString& css)
{
    qsizetype begin = 0, end = css.size();
    while (begin < end && (css.at(begin) == u' ' || css.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (css.at(end - 1) == u' ' || css.at(end - 1) == u'\t'))
        --end;
    const QString text = css.mid(begin, end - begin);
    // The prefix lets both rgb and rgba through. The last character must be the closing
    // parenthesis because the slice below cuts it off without looking.
    if (!text.startsWith(QStringLiteral("rgb")) || !text.endsWith(u')') || !text.contains(u'('))
        return std::nullopt;
    const qsizetype open = text.indexOf(u'(');
    static const QRegularExpression separators(QStringLiteral("[, /]"));
    QList<double> numbers;
    // Skipping empty pieces makes a comma followed by a blank count as one separator: "rgba(255,
    // 128, 0, 0.8)" and "rgba(255 128 0 / 0.8)" both give 255, 128, 0 and 0.8.
    for (const QString& piece : text.mid(open + 1, text.size() - open - 2).split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            numbers.append(value);
    }
    // Three numbers count as opaque. A fourth is the alpha, used for this test and then dropped,
    // so a colour at exactly 0.5 is returned as if it were solid.
    if (numbers.size() < 3 || (numbers.size() >= 4 && numbers[3] < 0.5))
        return std::nullopt;
    return NavigatorTintColor{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255};
}

const QString& NavigatorPageTint::probeScript()
{
    // norm() lets the browser resolve a colour such as a name or hex value into its computed form
    // by setting it on a temporary element, which must be removed again to leave the page as it
    // was. bg() climbs from the element at a point to the first one with a background that is not
    // transparent, else takes the body's. The first theme-color whose media query is absent or
    // matches is used.
    static const QString script = QStringLiteral(
        "(function(){"
        "var d=document,r=d.documentElement;"
        "function norm(c){var e=d.createElement('i');e.style.color=c;r.appendChild(e);"
        "var v=getComputedStyle(e).color;e.remove();return v;}"
        "function opaque(c){return !!c&&c!=='transparent'&&!/rgba\\(.*,\\s*0\\)$/.test(c);}"
        "function bg(x,y){for(var e=d.elementFromPoint(x,y);e;e=e.parentElement){"
        "var c=getComputedStyle(e).backgroundColor;if(opaque(c))return c;}"
        "var b=d.body||r;return b?getComputedStyle(b).backgroundColor:'';}"
        "var m=null,ms=d.querySelectorAll('meta[name=\"theme-color\"]');"
        "for(var i=0;i<ms.length;i++){var q=ms[i].getAttribute('media');"
        "if(!q||matchMedia(q).matches){m=ms[i];break;}}"
        "var x=innerWidth/2;"
        "return JSON.stringify({top:m?norm(m.getAttribute('content')):bg(x,1),bottom:bg(x,innerHeight-1)});"
        "})()");
    return script;
}

std::optional<QByteArray> NavigatorPageTint::probeMessage(int id)
{
    return command(id, QStringLiteral("Runtime.evaluate"),
                   {{QStringLiteral("expression"), probeScript()}, {QStringLiteral("returnByValue"), true}});
}

std::optional<NavigatorPageTint> NavigatorPageTint::fromProbeReply(const QByteArray& reply, int id)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue replyId = object.value(QStringLiteral("id"));
    // Ids are compared as doubles, which hold every int exactly; an id sent as a string is refused
    // even if it spells the same number.
    if (!replyId.isDouble() || replyId.toDouble() != double(id))
        return std::nullopt;
    // A missing level reads as an empty object, so a reply without a result ends up at the string
    // test below instead of needing a check at each step.
    const QJsonValue value =
        object.value(QStringLiteral("result")).toObject().value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    if (!value.isString())
        return std::nullopt;
    // The script answers with JSON text inside a JSON string, hence the second parse.
    const QJsonDocument edges = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!edges.isObject())
        return std::nullopt;
    const QJsonObject members = edges.object();
    // One member that is not a string voids the whole reply, whatever its key.
    for (auto it = members.begin(); it != members.end(); ++it)
        if (!it->isString())
            return std::nullopt;
    NavigatorPageTint tint;
    if (members.contains(QStringLiteral("top")))
        tint.top = NavigatorTintColor::fromCss(members.value(QStringLiteral("top")).toString());
    if (members.contains(QStringLiteral("bottom")))
        tint.bottom = NavigatorTintColor::fromCss(members.value(QStringLiteral("bottom")).toString());
    return tint;
}

} // namespace orlo
