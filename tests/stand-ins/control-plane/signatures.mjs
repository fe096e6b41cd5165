// Ed25519 (RFC 8032) checks for the control-plane stand-in. Keys and signatures travel as
// unpadded base64url (RFC 4648 section 5).
import { createPublicKey, verify as cryptoVerify } from 'node:crypto';

const BASE64URL = /^[A-Za-z0-9_-]*$/;

// True when `signatureB64url` is a valid Ed25519 signature of the UTF-8 bytes of `text` under
// the 32-byte public key `publicKeyB64url`.
export function verify(publicKeyB64url, text, signatureB64url) {
  if (typeof publicKeyB64url !== 'string' || typeof signatureB64url !== 'string') return false;
  if (!BASE64URL.test(publicKeyB64url) || !BASE64URL.test(signatureB64url)) return false;
  if (Buffer.from(publicKeyB64url, 'base64url').length !== 32) return false;
  const signature = Buffer.from(signatureB64url, 'base64url');
  if (signature.length !== 64) return false;
  try {
    const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: publicKeyB64url }, format: 'jwk' });
    return cryptoVerify(null, Buffer.from(text, 'utf8'), key, signature);
  } catch {
    // A public key that is not a point on the curve.
    return false;
  }
}

// The capabilities text a device signs: compact JSON, members in this order, absent optional
// members left out.
export function capabilitiesText(capabilities) {
  const ordered = {};
  for (const key of ['chip', 'memoryBytes', 'gpu', 'modelsCached', 'region']) {
    if (capabilities[key] !== undefined && capabilities[key] !== null) ordered[key] = capabilities[key];
  }
  return JSON.stringify(ordered);
}

// "tolva-heartbeat|{deviceId}|{timestamp}|{capabilities}" rebuilt from a heartbeat body.
export function heartbeatText(body) {
  return `tolva-heartbeat|${body.deviceId}|${body.timestamp}|${capabilitiesText(body.capabilities ?? {})}`;
}
