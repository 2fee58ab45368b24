// The dApp side of the wallet client's tests, driven by JSON lines.
//
//   node dapp.mjs <folder holding the pinned node_modules>
//
// Each stdin line is {"id": n, "op": "...", ...}; each answer is one stdout line
// {"id": n, "result": ...} or {"id": n, "error": "text"}. The utils.* and auth.* ops run the
// SDK's own codecs, so the C++ side is checked against the published implementation. The
// client.* ops run the real SignClient as the dApp (telemetry off, in-memory store) against
// the local relay; its events come as {"event": name, "data": ...} lines.
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";

const modules = process.argv[2];
const require = createRequire(path.join(path.resolve(modules), "package.json"));
const utils = require("@walletconnect/utils");
const relayAuth = require("@walletconnect/relay-auth");

const { SignClient } = require("@walletconnect/sign-client");
const ethers = require("ethers");

let client = null;
let approval = null;

function forward(name) {
  client.on(name, (data) => send({ event: name, data }));
}

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const fromHex = (text) => new Uint8Array(Buffer.from(text, "hex"));

const ops = {
  "utils.generateKeyPair": () => utils.generateKeyPair(),
  "utils.deriveSymKey": (m) => utils.deriveSymKey(m.privateKey, m.publicKey),
  "utils.hashKey": (m) => utils.hashKey(m.key),
  "utils.encrypt": (m) =>
    utils.encrypt({ type: m.type, symKey: m.symKey, message: m.message, senderPublicKey: m.senderPublicKey, iv: m.iv }),
  "utils.decrypt": (m) => utils.decrypt({ symKey: m.symKey, encoded: m.encoded }),
  "utils.parseUri": (m) => utils.parseUri(m.uri),
  "utils.formatUri": (m) => utils.formatUri(m.params),
  "auth.encodeIss": (m) => relayAuth.encodeIss(fromHex(m.publicKey)),
  "auth.verifyJWT": (m) => relayAuth.verifyJWT(m.jwt),
  "auth.signJWT": (m) => relayAuth.signJWT(m.sub, m.aud, m.ttl, relayAuth.generateKeyPair(fromHex(m.seed)), m.iat),
  "client.init": async (m) => {
    client = await SignClient.init({
      projectId: m.projectId,
      relayUrl: m.relayUrl,
      telemetryEnabled: false,
      logger: "silent",
      storageOptions: { database: ":memory:" },
      metadata: { name: "Test dApp", description: "dApp of the tests", url: "https://dapp.example", icons: ["https://dapp.example/icon.png"] },
    });
    for (const name of ["session_event", "session_update", "session_extend", "session_ping", "session_delete", "session_expire"]) forward(name);
    return client.core.crypto.getClientId ? await client.core.crypto.getClientId() : null;
  },
  "client.connect": async (m) => {
    const connected = await client.connect({ requiredNamespaces: m.requiredNamespaces, optionalNamespaces: m.optionalNamespaces });
    approval = connected.approval();
    approval.catch(() => {});
    return connected.uri;
  },
  "client.approval": async () => approval,
  "client.request": (m) => client.request({ topic: m.topic, chainId: m.chainId, request: m.request, expiry: m.expiry }),
  // A dApp that skips the SDK's own checks of its session: the request leaves as written,
  // whatever chain or method the session approved.
  "client.requestUnchecked": async (m) => {
    const checked = client.engine.isValidRequest;
    client.engine.isValidRequest = async () => {};
    try {
      return await client.request({ topic: m.topic, chainId: m.chainId, request: m.request, expiry: m.expiry });
    } finally {
      client.engine.isValidRequest = checked;
    }
  },
  "client.ping": (m) => client.ping({ topic: m.topic }),
  "client.disconnect": (m) => client.disconnect({ topic: m.topic, reason: { code: 6000, message: "User disconnected" } }),
  "client.update": (m) => client.update({ topic: m.topic, namespaces: m.namespaces }).then((r) => r.acknowledged()),
  "client.extend": (m) => client.extend({ topic: m.topic }).then((r) => r.acknowledged()),
  "client.sessions": () => client.session.getAll(),
  "auth.publicKey": (m) => hex(relayAuth.generateKeyPair(fromHex(m.seed)).publicKey),
  // What a dApp does with the wallet's answers, through ethers.
  "ethers.verifyMessage": (m) => ethers.verifyMessage(m.hex ? ethers.getBytes(m.message) : m.message, m.signature),
  "ethers.verifyTypedData": (m) => {
    const types = { ...m.typed.types };
    delete types.EIP712Domain;
    return ethers.verifyTypedData(m.typed.domain, types, m.typed.message, m.signature);
  },
  "ethers.parseTransaction": (m) => {
    const tx = ethers.Transaction.from(m.raw);
    const text = (v) => (v === null || v === undefined ? "" : v.toString());
    return {
      from: tx.from, to: tx.to, value: tx.value.toString(), nonce: tx.nonce, chainId: tx.chainId.toString(), data: tx.data,
      type: tx.type, gasLimit: text(tx.gasLimit), gasPrice: text(tx.gasPrice), maxFeePerGas: text(tx.maxFeePerGas),
      maxPriorityFeePerGas: text(tx.maxPriorityFeePerGas),
    };
  },
  "ethers.receipt": async (m) => {
    const network = ethers.Network.from(Number(m.chainId));
    const provider = new ethers.JsonRpcProvider(m.url, network, { staticNetwork: network });
    try {
      const receipt = await provider.waitForTransaction(m.hash, 1, 20000);
      const tx = await provider.getTransaction(m.hash);
      return { status: receipt.status, from: tx.from, to: tx.to, value: tx.value.toString(), blockNumber: receipt.blockNumber };
    } finally {
      provider.destroy();
    }
  },
};

// The SDK's ids are BigInts, which JSON.stringify refuses; they go out as decimal texts.
function send(message) {
  process.stdout.write(JSON.stringify(message, (_, v) => (typeof v === "bigint" ? v.toString() : v)) + "\n");
}

const lines = readline.createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  const op = ops[message.op];
  if (!op) {
    send({ id: message.id, error: `unknown op ${message.op}` });
    return;
  }
  try {
    const result = await op(message);
    send({ id: message.id, result: result === undefined ? null : result });
  } catch (error) {
    send({ id: message.id, error: String(error?.message ?? error), code: error?.code });
  }
});
lines.on("close", () => process.exit(0));
send({ event: "ready" });
