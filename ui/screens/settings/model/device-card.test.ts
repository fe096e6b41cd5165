import { describe, expect, it } from "vitest";
import { deviceCard } from "./device-card";

describe("the device card", () => {
  it.each([
    [
      { deviceId: "a7c3e9f1d2b4", registered: true },
      { initials: "A7", name: "Device a7c3e9f1", status: "registered with the network" },
    ],
    [
      { deviceId: "a7c3e9f1d2b4", registered: false },
      { initials: "A7", name: "Device a7c3e9f1", status: "not registered" },
    ],
    // No id yet: not the first letters of the back end's stand-in word.
    [
      { deviceId: "unregistered", registered: false },
      { initials: "–", name: "This device", status: "not registered" },
    ],
  ])("shows %j", (device, card) => {
    expect(deviceCard(device)).toEqual(card);
  });
});
