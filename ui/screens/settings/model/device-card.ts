import type { DeviceInfo } from "../../../bridge";

export interface DeviceCard {
  initials: string;
  name: string;
  status: string;
}

/** What the back end answers for the id of a device that has not registered. */
export const UNREGISTERED_ID = "unregistered";

export function deviceCard(device: DeviceInfo): DeviceCard {
  // Until it registers the device has no id: the back end's "unregistered" stands in for one.
  if (!device.registered && device.deviceId === UNREGISTERED_ID)
    return { initials: "–", name: "This device", status: "not registered" };
  return {
    initials: device.deviceId.slice(0, 2).toUpperCase(),
    name: `Device ${device.deviceId.slice(0, 8)}`,
    status: device.registered ? "registered with the network" : "not registered",
  };
}
