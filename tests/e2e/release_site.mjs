// A loopback HTTPS release website for the page's browser tests: a certificate authority and a
// server certificate made with the openssl tool, an Ed25519 signing key made per run, signed
// manifests, and files served whole or in paced pieces.
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const keyId = "loopback-test-key";

function openssl(dir, args) {
  execFileSync("openssl", args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
}

// A CA and a certificate it signed for 127.0.0.1, valid for two days.
function makePki(dir) {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  openssl(dir, ["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
    "-subj", "/CN=Loopback Test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  openssl(dir, ["req", "-new", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"]);
  writeFileSync(join(dir, "server.ext"), [
    "basicConstraints=critical,CA:FALSE",
    "keyUsage=critical,digitalSignature",
    "extendedKeyUsage=serverAuth",
    "subjectAltName=IP:127.0.0.1,DNS:localhost",
    "subjectKeyIdentifier=hash",
    "authorityKeyIdentifier=keyid:always",
  ].join("\n"));
  openssl(dir, ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
    "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]);
}

export function sha256Hex(bytes) {
  return createHash("sha256").update(bytes).digest("hex");
}

// A release manifest that passes every check, naming `archive` as the guide build of `version`.
export function manifestFor(version, archive, packs = []) {
  return {
    schema: 1,
    channel: "stable",
    version,
    date: "2026-12-01",
    notes: "",
    file: { name: `DuvuredErovo-${version}.zip`, url: `/manager/files/${version}.zip`, size: archive.length, sha256: sha256Hex(archive) },
    folders: [],
    interface: 110005,
    managerMin: null,
    packs,
  };
}

// The map-art pack's entry for `archive`.
export function packFor(version, archive, name = "Map art") {
  return {
    id: "maps",
    name,
    version,
    notes: "",
    folder: "VivivadEzudu_Vodi",
    file: { name: `maps-${version}.zip`, url: `/manager/files/0-maps-${version}.zip`, size: archive.length, sha256: sha256Hex(archive) },
    managerMin: null,
  };
}

export async function startReleaseSite() {
  const dir = mkdtempSync(join(tmpdir(), "zvt-site-"));
  makePki(dir);
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  // The raw key is the last 32 bytes of its SubjectPublicKeyInfo.
  const publicKeyBase64 = publicKey.export({ format: "der", type: "spki" }).subarray(-32).toString("base64");
  const routes = new Map();
  const requests = [];

  const server = createServer(
    { key: readFileSync(join(dir, "server.key")), cert: readFileSync(join(dir, "server.pem")) },
    (req, res) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", async () => {
        requests.push({ method: req.method, path: req.url, body: Buffer.concat(chunks).toString() });
        const route = routes.get(req.url);
        if (!route) {
          res.writeHead(404, { "Content-Type": "text/plain" }).end("no such file");
          return;
        }
        res.writeHead(route.status ?? 200, { "Content-Type": "application/octet-stream", "Content-Length": route.body.length });
        const piece = route.pieceSize ?? route.body.length;
        for (let offset = 0; offset < route.body.length; offset += piece) {
          if (offset > 0 && route.pause) await new Promise((done) => setTimeout(done, route.pause));
          if (res.destroyed) return;
          res.write(route.body.subarray(offset, offset + piece));
        }
        res.end();
      });
    },
  );
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const url = `https://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    // What zvt-testserver needs to trust this site.
    serverArgs: ["--site", url, "--ca-file", join(dir, "ca.pem"), "--key-id", keyId, "--public-key", publicKeyBase64],
    serve(path, bytes, options = {}) {
      routes.set(path, { body: Buffer.from(bytes), ...options });
    },
    publish(manifest) {
      const payload = Buffer.from(JSON.stringify(manifest));
      const envelope = {
        keyId,
        payload: payload.toString("base64"),
        signature: sign(null, payload, privateKey).toString("base64"),
      };
      routes.set("/manager/manifest.json", { body: Buffer.from(JSON.stringify(envelope)) });
    },
    async stop() {
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
