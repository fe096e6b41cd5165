import { describe, expect, it } from "vitest";
import { nodeAddress } from "./node-address";

describe("nodeAddress", () => {
  it.each([
    ["https://cp.example.com", "wss://cp.example.com/v1/node/ws?deviceId=dev-1&ts=1700&sig=abc"],
    ["http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/node/ws?deviceId=dev-1&ts=1700&sig=abc"],
    // The base address is used as given, a trailing slash included.
    ["https://cp.example.com/base/", "wss://cp.example.com/base//v1/node/ws?deviceId=dev-1&ts=1700&sig=abc"],
  ])("turns %s into a WebSocket address", (base, address) => {
    expect(nodeAddress(base, "dev-1", 1700, "abc")).toBe(address);
  });

  it("percent-encodes the signature but not the device id", () => {
    const address = nodeAddress("https://cp", "dev 1", 5, "a+b/c=d e&f?-_.!~*'()");
    expect(address).toBe("wss://cp/v1/node/ws?deviceId=dev 1&ts=5&sig=a%2Bb%2Fc%3Dd%20e%26f%3F-_.!~*'()");
  });
});
