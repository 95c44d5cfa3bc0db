// A fake AI provider on 127.0.0.1 for end-to-end runs and benchmarks: an OpenAI-compatible chat and model
// list, and fal.ai model runs (with an image output) and its paged model list. Point the app at it with
// QUILLORY_OPENAI_ORIGIN, QUILLORY_FAL_RUN_ORIGIN and QUILLORY_FAL_API_ORIGIN = fake.origin.
//
//   const fake = await startFakeProvider({ openaiModels, falModels, delayMs });
//   fake.behave('model-id', { delayMs, status, body, text });   // per model; later calls replace earlier ones
//   fake.requests                                               // every request seen, in arrival order
//   await fake.close();
import http from 'node:http';
import zlib from 'node:zlib';

const STATUS_TEXT = { 400: 'Bad Request', 401: 'Unauthorized', 429: 'Too Many Requests', 500: 'Internal Server Error' };

// A small solid PNG (64 × 64, teal), made here so the fake needs no files.
export function makePng(width = 64, height = 64, rgb = [20, 184, 166]) {
  const crcTable = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (buf) => {
    let c = -1;
    for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3).map((_, i) => rgb[i % 3])]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

export async function startFakeProvider({ openaiModels = [], falModels = [], delayMs = 0, apiKey = null } = {}) {
  const behaviours = new Map();
  const requests = [];
  const png = makePng();
  let origin = '';

  const send = (res, status, body, type = 'application/json') => {
    const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
    res.writeHead(status, STATUS_TEXT[status] || undefined, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  };

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const text = await readBody(req);
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { json = null; }
    const record = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body: json, at: Date.now() };
    requests.push(record);

    if (req.method === 'GET' && url.pathname === '/files/out.png') return send(res, 200, png, 'image/png');
    if (apiKey) {
      const auth = req.headers.authorization || '';
      if (auth !== `Bearer ${apiKey}` && auth !== `Key ${apiKey}`) return send(res, 401, { error: 'bad key' });
    }
    if (req.method === 'GET' && url.pathname === '/v1/models') {
      // The fal.ai catalogue is asked with status=active; the OpenAI list without a query.
      if (url.searchParams.get('status') === 'active') {
        return send(res, 200, {
          models: falModels.map((m) => ({ endpoint_id: m.id, metadata: { display_name: m.name ?? m.id, category: m.category ?? 'text-to-image' } })),
          has_more: false,
          next_cursor: null,
        });
      }
      return send(res, 200, { object: 'list', data: openaiModels.map((m) => ({ id: m.id, object: 'model', name: m.name ?? m.id })) });
    }
    if (req.method === 'POST' && url.pathname === '/v1/chat/completions') {
      const model = json && json.model;
      const b = { delayMs, ...(behaviours.get(model) || {}) };
      record.model = model;
      if (b.delayMs) await sleep(b.delayMs);
      if (b.status && b.status !== 200) return send(res, b.status, b.body ?? { error: { message: 'fake failure' } });
      const prompt = json && Array.isArray(json.messages) && json.messages[0] ? json.messages[0].content : '';
      const answer = typeof b.text === 'function' ? b.text(prompt, json) : (b.text ?? `${model} says: ${prompt}`);
      return send(res, 200, { id: 'chatcmpl-fake', object: 'chat.completion', model, choices: [{ index: 0, message: { role: 'assistant', content: answer }, finish_reason: 'stop' }] });
    }
    if (req.method === 'POST') {
      // A fal.ai run: the model id is the path.
      const model = url.pathname.replace(/^\//, '');
      const b = { delayMs, ...(behaviours.get(model) || {}) };
      record.model = model;
      if (b.delayMs) await sleep(b.delayMs);
      if (b.status && b.status !== 200) return send(res, b.status, b.body ?? { detail: 'fake failure' });
      return send(res, 200, {
        images: [{ url: `${origin}/files/out.png`, width: 64, height: 64, content_type: 'image/png' }],
        seed: 42,
        prompt: json && json.prompt,
        has_nsfw_concepts: [false],
      });
    }
    return send(res, 404, { error: 'not found' });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    behave(model, behaviour) { behaviours.set(model, behaviour); },
    chatRequests() { return requests.filter((r) => r.method === 'POST' && r.path === '/v1/chat/completions'); },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
