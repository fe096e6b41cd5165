// The stand-in llama-server, started in-process for tests of the local engine's protocol.
export { startLlamaServer } from "../../../../tests/stand-ins/llama-server/server.mjs";
