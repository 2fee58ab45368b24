// A local WalletConnect relay for the wallet client's tests.
//
//   node relay.mjs <folder holding the pinned node_modules>
//
// Serves relay-api's irn_* methods and the SDK's wc_proposeSession / wc_approveSession on
// ws://127.0.0.1:<free port>. Each topic keeps a mailbox of its messages for their ttl; a
// message pushed to a subscriber stays undelivered for that client until acknowledged; a new
// subscription is pushed what waits, and irn_batchFetchMessages hands out what a client has
// not acknowledged yet. Upgrades whose
// auth token fails verifyJWT are refused with 401.
//
// Control lines on stdin: {"op":"drop"} closes every socket; {"op":"stats"} reports counts;
// {"op":"refuse","count":n} fails the next n publish calls with an error answer;
// {"op":"mute"} / {"op":"unmute"} stops and resumes answering requests (a stalled relay).
// Stdout lines: {"event":"ready","port":n}, and the answers {"op":..., ...}.
import { createRequire } from "node:module";
import crypto from "node:crypto";
import http from "node:http";
import path from "node:path";
import readline from "node:readline";

const require = createRequire(path.join(path.resolve(process.argv[2]), "package.json"));
const { WebSocketServer } = require("ws");
const { verifyJWT, decodeJWT } = require("@walletconnect/relay-auth");
const { safeJsonParse } = require("@walletconnect/safe-json");

const mailboxes = new Map(); // topic -> [{ message, topic, publishedAt, tag, expiresAt, hash, from, acked:Set }]
const sockets = new Set();
const stats = { connections: 0, refusedUpgrades: 0, publishes: 0, acks: 0, fetches: 0, subscribes: 0, approvals: 0 };
let refusePublishes = 0;
let muted = false;
let nextPushId = 1n;

const sha256 = (text) => crypto.createHash("sha256").update(text).digest("hex");
const now = () => Date.now();

function mailbox(topic) {
  const list = (mailboxes.get(topic) ?? []).filter((m) => m.expiresAt > now());
  mailboxes.set(topic, list);
  return list;
}

function store(topic, message, ttl, tag, from) {
  const entry = {
    topic, message, tag: tag ?? 0, publishedAt: now(), expiresAt: now() + (ttl ?? 300) * 1000,
    hash: sha256(message), from, acked: new Set([from]),
  };
  mailbox(topic).push(entry);
  for (const socket of sockets) {
    if (socket.clientId !== from && socket.topics.has(topic)) push(socket, entry);
  }
}

function push(socket, entry) {
  const id = (BigInt(now()) * 1000000n + nextPushId++).toString();
  socket.pending.set(id, entry);
  const params = {
    id: sha256(entry.topic + socket.clientId),
    data: { topic: entry.topic, message: entry.message, publishedAt: entry.publishedAt, tag: entry.tag },
  };
  socket.send(`{"id":${id},"jsonrpc":"2.0","method":"irn_subscription","params":${JSON.stringify(params)}}`);
}

// Ids above 2^53 travel as bare digits, exactly as they came; safe-json alone would write
// them as quoted "…n" texts.
const idText = (id) => (typeof id === "bigint" ? id.toString() : JSON.stringify(id ?? null));

function answer(socket, id, result) {
  socket.send(`{"id":${idText(id)},"jsonrpc":"2.0","result":${JSON.stringify(result)}}`);
}

function fail(socket, id, message) {
  socket.send(`{"id":${idText(id)},"jsonrpc":"2.0","error":${JSON.stringify({ code: -32000, message })}}`);
}

const methods = {
  irn_subscribe(socket, p) {
    stats.subscribes++;
    socket.topics.add(p.topic);
    // What waits in the mailbox follows the answer, as the relay's own mailbox delivery does.
    setImmediate(() => {
      for (const m of mailbox(p.topic)) {
        if (!m.acked.has(socket.clientId) && socket.readyState === 1) push(socket, m);
      }
    });
    return sha256(p.topic + socket.clientId);
  },
  irn_batchSubscribe(socket, p) {
    stats.subscribes++;
    return p.topics.map((topic) => methods.irn_subscribe(socket, { topic }));
  },
  irn_unsubscribe(socket, p) {
    socket.topics.delete(p.topic);
    return true;
  },
  irn_batchUnsubscribe(socket, p) {
    for (const s of p.subscriptions ?? []) socket.topics.delete(s.topic);
    return true;
  },
  irn_publish(socket, p) {
    if (refusePublishes > 0) {
      refusePublishes--;
      throw new Error("publish refused");
    }
    stats.publishes++;
    store(p.topic, p.message, p.ttl, p.tag, socket.clientId);
    return true;
  },
  irn_batchFetchMessages(socket, p) {
    stats.fetches++;
    const messages = [];
    for (const topic of p.topics) {
      for (const m of mailbox(topic)) {
        if (m.acked.has(socket.clientId)) continue;
        m.acked.add(socket.clientId);
        messages.push({ topic: m.topic, message: m.message, publishedAt: m.publishedAt, tag: m.tag });
      }
    }
    return { messages, hasMore: false };
  },
  // The SDK leaves the subscriptions of these two to the relay: the proposer listens on the
  // pairing topic, the approving wallet on the new session topic.
  wc_proposeSession(socket, p) {
    stats.publishes++;
    socket.topics.add(p.pairingTopic);
    store(p.pairingTopic, p.sessionProposal, p.ttl ?? 300, p.tag ?? 1100, socket.clientId);
    return true;
  },
  wc_approveSession(socket, p) {
    stats.publishes++;
    stats.approvals++;
    socket.topics.add(p.sessionTopic);
    store(p.pairingTopic, p.sessionProposalResponse, 300, 1101, socket.clientId);
    store(p.sessionTopic, p.sessionSettlementRequest, 300, 1102, socket.clientId);
    return true;
  },
};

const server = http.createServer();
const wss = new WebSocketServer({
  noServer: true,
  maxPayload: 8 * 1024 * 1024,
});

server.on("upgrade", async (request, socket, head) => {
  const url = new URL(request.url, "ws://127.0.0.1");
  const auth = url.searchParams.get("auth");
  let clientId = null;
  try {
    if (auth && (await verifyJWT(auth))) {
      const { payload } = decodeJWT(auth);
      if (payload.exp > Math.floor(now() / 1000)) clientId = payload.iss;
    }
  } catch {
    clientId = null;
  }
  if (!clientId || !url.searchParams.get("projectId")) {
    stats.refusedUpgrades++;
    socket.write("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n");
    socket.destroy();
    return;
  }
  wss.handleUpgrade(request, socket, head, (ws) => {
    ws.clientId = clientId;
    ws.ua = url.searchParams.get("ua");
    ws.topics = new Set();
    ws.pending = new Map();
    stats.connections++;
    sockets.add(ws);
    ws.on("close", () => sockets.delete(ws));
    ws.on("message", async (data) => {
      const frame = safeJsonParse(data.toString());
      if (!frame || typeof frame !== "object") return;
      if (frame.method === undefined) {
        const key = frame.id?.toString();
        const entry = ws.pending.get(key);
        if (entry && frame.result === true) {
          entry.acked.add(ws.clientId);
          stats.acks++;
        }
        ws.pending.delete(key);
        return;
      }
      if (muted) return;
      const handler = methods[frame.method];
      if (!handler) {
        fail(ws, frame.id, `unknown method ${frame.method}`);
        return;
      }
      try {
        answer(ws, frame.id, handler(ws, frame.params ?? {}));
      } catch (error) {
        fail(ws, frame.id, String(error?.message ?? error));
      }
    });
  });
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ event: "ready", port: server.address().port }) + "\n");
});

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return;
  }
  if (command.op === "drop") {
    for (const socket of sockets) socket.terminate();
    sockets.clear();
  } else if (command.op === "mute" || command.op === "unmute") {
    muted = command.op === "mute";
  } else if (command.op === "refuse") {
    refusePublishes = command.count ?? 1;
  }
  const mailboxSizes = Object.fromEntries([...mailboxes].map(([t, l]) => [t, l.length]));
  process.stdout.write(JSON.stringify({ op: command.op, id: command.id, ...stats, open: sockets.size, mailboxSizes }) + "\n");
}).on("close", () => process.exit(0));
