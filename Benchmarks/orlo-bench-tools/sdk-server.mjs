// The official SDK's own Node server, for comparison with Orlo's: the same
// tool list (read as JSON from the file given as the first argument) and a
// panel_list tool answering the text in the second, over Streamable HTTP
// without sessions (a new server and transport per request, as the SDK
// documents for stateless use). Prints "url: <address>" once it listens.
//
// Usage: node sdk-server.mjs <tools.json> <panel-list.txt>
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { readFileSync } from 'node:fs';
import http from 'node:http';

const tools = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const panelList = readFileSync(process.argv[3], 'utf8');

function makeServer() {
  const server = new Server({ name: 'sdk-panels', version: '1' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    if (request.params.name === 'panel_list') return { content: [{ type: 'text', text: panelList }], isError: false };
    return { content: [{ type: 'text', text: 'not measured' }], isError: true };
  });
  return server;
}

const httpServer = http.createServer(async (request, response) => {
  if (request.method !== 'POST') {
    response.writeHead(405).end();
    return;
  }
  let body = '';
  for await (const chunk of request) body += chunk;
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
  response.on('close', () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(request, response, JSON.parse(body));
});
httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(`url: http://127.0.0.1:${httpServer.address().port}/mcp\n`);
});
