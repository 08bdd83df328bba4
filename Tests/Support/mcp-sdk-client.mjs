// The official MCP client from npm, as an agent would use it: connects to the
// server at the address given as the first argument over Streamable HTTP,
// lists the tools, makes the calls read from standard input (a JSON array of
// {"name", "arguments"}) one after another, and prints one JSON object:
// {"server", "protocolVersion", "tools", "results"}. A call the server refuses
// at the protocol level gives {"error": {"code", "message"}} in its place.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

async function readInput() {
  let text = '';
  process.stdin.setEncoding('utf8');
  for await (const chunk of process.stdin) text += chunk;
  return text.trim() === '' ? [] : JSON.parse(text);
}

const calls = await readInput();
const transport = new StreamableHTTPClientTransport(new URL(process.argv[2]));
const client = new Client({ name: 'orlo-test-client', version: '1.0.0' });
await client.connect(transport);
const { tools } = await client.listTools();
const results = [];
for (const call of calls) {
  try {
    results.push(await client.callTool({ name: call.name, arguments: call.arguments ?? {} }));
  } catch (error) {
    results.push({ error: { code: error.code ?? null, message: String(error.message) } });
  }
}
const output = {
  server: client.getServerVersion(),
  protocolVersion: transport.protocolVersion ?? null,
  tools,
  results,
};
await client.close();
process.stdout.write(JSON.stringify(output) + '\n');
