#include "PanelsBridgeScript.h"

namespace orlo::PanelsBridgeScript {

namespace {

// Exits with status 1 past its limits, on a request that sees no activity
// for two minutes and on an answer it cannot use; exits with 0 as soon as
// standard input ends. A call whose connection is refused or reset before an
// answer arrives is sent again a few times, with a short wait between, and is
// then answered with an error, as is a call the server is too busy for
// (503): the bridge keeps running for the calls that follow. Never writes a
// partial answer. Answers are written in the order they complete.
constexpr char script[] = R"js('use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const MAX_INPUT = 1048576;
const MAX_PENDING = 32;
const MAX_ANSWER = 16777216;
const IDLE_MS = 120000;
const RETRY_DELAYS_MS = [100, 300, 900];

const endpoint = new URL(fs.readFileSync(path.join(__dirname, 'panels.url'), 'utf8'));
let input = '';
let pending = 0;

function fail() {
  process.exit(1);
}

// The JSON-RPC id of a request line; undefined for a notification.
function requestId(line) {
  try {
    const message = JSON.parse(line);
    if (message !== null && typeof message === 'object' && !Array.isArray(message) && 'id' in message) return message.id;
  } catch (error) {
    // An unreadable line has no id to answer.
  }
  return undefined;
}

// Answers one call with an error instead of ending the bridge.
function answerFailure(line, reason) {
  pending -= 1;
  const id = requestId(line);
  if (id === undefined) return;
  process.stdout.write(JSON.stringify({
    jsonrpc: '2.0',
    id: id,
    error: { code: -32000, message: 'Orlo\'s tool server could not be reached (' + reason + '). Try the call again.' },
  }) + '\n');
}

function post(line, attempt) {
  const body = Buffer.from(line, 'utf8');
  let answered = false;
  const request = http.request(endpoint, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      'Accept': 'application/json',
      'Content-Length': body.length,
    },
    timeout: IDLE_MS,
  }, (response) => {
    answered = true;
    let answer = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      answer += chunk;
      if (answer.length > MAX_ANSWER) fail();
    });
    response.on('error', fail);
    response.on('end', () => {
      if (response.statusCode === 503) {
        answerFailure(line, 'it is busy');
        return;
      }
      pending -= 1;
      if (response.statusCode === 200) {
        let message;
        try {
          message = JSON.parse(answer);
        } catch (error) {
          fail();
        }
        process.stdout.write(JSON.stringify(message) + '\n');
      } else if (response.statusCode !== 202) {
        fail();
      }
    });
  });
  request.on('timeout', fail);
  request.on('error', (error) => {
    // Refused, or reset before any answer came: the server did not take the
    // call, so it is sent again.
    const code = error && error.code;
    if (answered || (code !== 'ECONNREFUSED' && code !== 'ECONNRESET')) fail();
    if (attempt < RETRY_DELAYS_MS.length) {
      setTimeout(() => post(line, attempt + 1), RETRY_DELAYS_MS[attempt]);
      return;
    }
    answerFailure(line, code === 'ECONNREFUSED' ? 'connection refused' : 'connection reset');
  });
  request.end(body);
}

process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  if (input.length > MAX_INPUT) fail();
  let newline;
  while ((newline = input.indexOf('\n')) >= 0) {
    const line = input.slice(0, newline);
    input = input.slice(newline + 1);
    if (line.trim() === '') continue;
    pending += 1;
    if (pending > MAX_PENDING) fail();
    post(line, 0);
  }
});
process.stdin.on('end', () => process.exit(0));
)js";

} // namespace

const QByteArray& text()
{
    static const QByteArray bytes(script);
    return bytes;
}

} // namespace orlo::PanelsBridgeScript
