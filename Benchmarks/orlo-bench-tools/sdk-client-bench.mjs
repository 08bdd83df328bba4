// The official MCP client measuring tools/list and a panel_list call against
// the server at the address given as the first argument: the median, 95th
// percentile and mean of one client's round trips, then the calls per second
// of several clients at once. Prints one JSON object.
//
// Usage: node sdk-client-bench.mjs <url> [calls per measurement] [clients]
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { performance } from 'node:perf_hooks';

const url = new URL(process.argv[2]);
const calls = Number(process.argv[3] ?? 2000);
const clients = Number(process.argv[4] ?? 8);

async function connect() {
  const client = new Client({ name: 'orlo-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(url));
  return client;
}

const operations = {
  toolsList: (client) => client.listTools(),
  panelList: (client) => client.callTool({ name: 'panel_list', arguments: {} }),
};

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((sum, x) => sum + x, 0) / sorted.length;
  return { medianUs: at(0.5) * 1000, p95Us: at(0.95) * 1000, meanUs: mean * 1000 };
}

const result = {};
for (const [name, operation] of Object.entries(operations)) {
  const client = await connect();
  for (let i = 0; i < 200; ++i) await operation(client); // warm up
  const samples = [];
  for (let i = 0; i < calls; ++i) {
    const start = performance.now();
    await operation(client);
    samples.push(performance.now() - start);
  }
  await client.close();

  const many = await Promise.all(Array.from({ length: clients }, connect));
  const start = performance.now();
  await Promise.all(many.map(async (c) => {
    for (let i = 0; i < calls; ++i) await operation(c);
  }));
  const seconds = (performance.now() - start) / 1000;
  await Promise.all(many.map((c) => c.close()));
  result[name] = { ...summary(samples), callsPerSecond: (clients * calls) / seconds, clients };
}
process.stdout.write(JSON.stringify(result) + '\n');
