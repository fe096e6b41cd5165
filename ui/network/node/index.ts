// The network node: the connection to the control plane and the jobs it runs. Loaded with import().
export { watchEngineStatus } from "./node-engine-status";
export { startNetworkNode } from "./node-start";
