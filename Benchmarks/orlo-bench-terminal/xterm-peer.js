// The peer side of orlo-bench-terminal: feeds files through @xterm/headless,
// the headless build of the terminal most editors embed, and prints the
// seconds each took.
//
//   node xterm-peer.js <node_modules folder> <rows> <columns> <scroll-back> <file>...
//
// Prints one line per file: "<file> <seconds> <cpu seconds>" (the time on the
// clock and the processor time of the whole process). The bytes go in 4096-byte
// chunks through the synchronous write the peer uses in its own tests, so the
// figure is the model's work alone, without the peer's time slicing. A first
// pass over the first megabyte lets the JavaScript engine compile the hot code
// before the clock starts.
'use strict';

const fs = require('fs');
const path = require('path');

const [modules, rowsText, columnsText, scrollbackText, ...files] = process.argv.slice(2);
const { Terminal } = require(path.resolve(modules, '@xterm', 'headless'));
const options = {
    rows: Number(rowsText),
    cols: Number(columnsText),
    scrollback: Number(scrollbackText),
    allowProposedApi: true,
    logLevel: 'off',
};
const chunk = 4096;

function feed(terminal, bytes) {
    const core = terminal._core;
    for (let at = 0; at < bytes.length; at += chunk)
        core.writeSync(bytes.subarray(at, Math.min(at + chunk, bytes.length)));
}

for (const file of files) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const warmUp = new Terminal(options);
    feed(warmUp, bytes.subarray(0, Math.min(bytes.length, 1 << 20)));
    warmUp.dispose();
    // Made before the clock starts, as Orlo's side makes its terminal.
    const terminal = new Terminal(options);
    const start = process.hrtime.bigint();
    const cpuStart = process.cpuUsage();
    feed(terminal, bytes);
    const cpu = process.cpuUsage(cpuStart);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    terminal.dispose();
    process.stdout.write(`${file} ${seconds.toFixed(6)} ${((cpu.user + cpu.system) / 1e6).toFixed(6)}\n`);
}
