#pragma once

#include "Support/LoopbackSite.h"

#include <QString>

namespace orlo::test {

// A stand-in of the short-video feeds on the loopback interface: "/shorts"
// and every page under "/reels/" are a portrait <video> playing what a
// canvas draws (no file, no codec), with a counter that runs while the page
// lives (window.counter) and a random id of the page (window.pageId). Each
// page also offers a link onward (#next), a file to save (#file) and a
// pop-up (#popup), so tests can ask for what the page must not get.
class ShortVideoSite : public LoopbackSite {
public:
    ShortVideoSite()
    {
        respond = [](const Request& request) -> Response {
            const QByteArray path = request.path();
            if (path == "/clip.bin")
                return {200, {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment; filename=clip.bin"}},
                        QByteArray(4096, 'x')};
            if (path == "/favicon.ico")
                return {404, {}, {}};
            if (path != "/shorts" && !path.startsWith("/reels/"))
                return {404, {}, "not here"};
            return Response::html(page(QString::fromUtf8(path)).toUtf8());
        };
    }

    static QString page(const QString& path)
    {
        return QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>%1</title>
<style>html,body{margin:0;height:100%;background:#101014;color:#eee;font:16px sans-serif}
video{display:block;width:100%;height:88%;object-fit:cover;background:#000}
nav{display:flex;gap:12px;padding:8px}</style></head>
<body><video id="player" muted playsinline loop></video>
<nav><span id="count">0</span><a id="next" href="/reels/next/">next</a><a id="file" href="/clip.bin" download>save</a>
<a id="popup" href="/reels/popup/" target="_blank">pop</a></nav>
<script>
window.pageId = Math.random();
window.counter = 0;
const canvas = document.createElement('canvas');
canvas.width = 360; canvas.height = 640;
const draw = canvas.getContext('2d');
setInterval(function () {
  window.counter++;
  draw.fillStyle = 'hsl(' + (window.counter * 9 % 360) + ',65%,45%)';
  draw.fillRect(0, 0, 360, 640);
  draw.fillStyle = '#fff';
  draw.font = 'bold 64px sans-serif';
  draw.fillText(String(window.counter), 40, 340);
  document.getElementById('count').textContent = window.counter;
}, 40);
const player = document.getElementById('player');
player.srcObject = canvas.captureStream(25);
player.play();
</script></body></html>)")
            .arg(path);
    }
};

} // namespace orlo::test
