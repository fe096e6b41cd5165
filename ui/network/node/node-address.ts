export const NODE_PATH = "/v1/node/ws";
export const NODE_PURPOSE = "tolva-node-ws";

/** The signed text that opens a node connection. */
export function nodeSignedText(deviceId: string, timestamp: number): string {
  return `${NODE_PURPOSE}|${deviceId}|${timestamp}`;
}

/**
 * The node connection's address: the base address with its leading "http" turned into "ws" (so
 * "https" gives "wss"), the path, and the query. The device id goes in as it is; the signature is
 * percent-encoded.
 */
export function nodeAddress(baseUrl: string, deviceId: string, timestamp: number, signature: string): string {
  const base = baseUrl.startsWith("http") ? `ws${baseUrl.slice(4)}` : baseUrl;
  return `${base}${NODE_PATH}?deviceId=${deviceId}&ts=${timestamp}&sig=${encodeURIComponent(signature)}`;
}
