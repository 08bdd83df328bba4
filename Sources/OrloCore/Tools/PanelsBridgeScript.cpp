#include "PanelsBridgeScript.h"

namespace orlo::PanelsBridgeScript {

namespace {

// Exits with status 1 on every failure and never writes a partial answer;
// exits with 0 as soon as standard input ends. Answers are written in the order
// they complete.
constexpr char script[] = R"js('use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const MAX_INPUT = 1048576;
const MAX_PENDING = 32;
const MAX_ANSWER = 16777216;
const IDLE_MS = 120000;

const endpoint = new URL(fs.readFileSync(path.join(__dirname, 'panels.url'), 'utf8'));
let input = '';
let pending = 0;

function fail() {
  process.exit(1);
}

function post(line) {
  const body = Buffer.from(line, 'utf8');
  const request = http.request(endpoint, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      'Accept': 'application/json',
      'Content-Length': body.length,
    },
    timeout: IDLE_MS,
  }, (response) => {
    let answer = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      answer += chunk;
      if (answer.length > MAX_ANSWER) fail();
    });
    response.on('error', fail);
    response.on('end', () => {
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
  request.on('error', fail);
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
    post(line);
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
