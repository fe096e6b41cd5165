import type { DeviceInfo } from "../../../bridge";

export interface DeviceCard {
  initials: string;
  name: string;
  status: string;
}

export function deviceCard(device: DeviceInfo): DeviceCard {
  return {
    initials: device.deviceId.slice(0, 2).toUpperCase(),
    name: `Device ${device.deviceId.slice(0, 8)}`,
    status: device.registered ? "registered with the network" : "not registered",
  };
}
