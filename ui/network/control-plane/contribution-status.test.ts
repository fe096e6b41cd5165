import { describe, expect, it } from "vitest";
import { contributionStatus, sharingDevices } from "./contribution-status";
import type { Eligibility } from "./control-plane-types";
import { policyLines } from "./policy-lines";

const SHARING = { shareCompute: true, paused: false };
const PAUSED = { shareCompute: true, paused: true };
const OFF = { shareCompute: false, paused: false };

const ELSEWHERE =
  "This Mac isn't sharing spare compute, but another desktop on your account is - so your account contributes, and Tolva can still use network models.";
const NOT_SHARING =
  "Tolva answers with the models on this Mac and any accounts you've connected. Sharing spare compute here - or on any Mac or Windows machine signed in to your account - opens the network models again.";
const MANY = "This Mac shares spare compute, so your account can use network models from any device you sign in on.";
const ONE =
  "This Mac shares spare compute, so Tolva can use network models when a task needs one - here and on any device you sign in on.";
const NOT_COUNTED = "The network hasn't counted this Mac yet - it registers on the next heartbeat.";

describe("contributionStatus", () => {
  const cases: Array<[string, typeof SHARING | null, Eligibility | null, ReturnType<typeof contributionStatus>]> = [
    [
      "paused here, eligible elsewhere",
      PAUSED,
      { eligible: true, reason: "r" },
      { contributing: true, short: "contributing on another device", sentence: ELSEWHERE, serverNote: "r" },
    ],
    [
      "paused, not eligible",
      PAUSED,
      { eligible: false },
      { contributing: false, short: "sharing paused · not contributing", sentence: NOT_SHARING, serverNote: null },
    ],
    [
      "off, no eligibility",
      OFF,
      null,
      { contributing: false, short: "not contributing", sentence: NOT_SHARING, serverNote: null },
    ],
    [
      "no settings",
      null,
      { eligible: false, reason: "why" },
      { contributing: false, short: "not contributing", sentence: NOT_SHARING, serverNote: "why" },
    ],
    [
      "sharing, two of three devices share",
      SHARING,
      { eligible: true, devices: [{ shareCompute: true }, { shareCompute: false }, { shareCompute: true }] },
      { contributing: true, short: "contributing", sentence: MANY, serverNote: null },
    ],
    [
      "sharing, one device",
      SHARING,
      { eligible: true, devices: 1 },
      { contributing: true, short: "contributing", sentence: ONE, serverNote: null },
    ],
    [
      "sharing, not yet counted",
      SHARING,
      { eligible: false },
      { contributing: true, short: "contributing", sentence: ONE, serverNote: NOT_COUNTED },
    ],
    [
      "sharing, not eligible with a reason",
      SHARING,
      { eligible: false, reason: "quota", devices: 3 },
      { contributing: true, short: "contributing", sentence: MANY, serverNote: "quota" },
    ],
    [
      "sharing, eligibility unknown",
      SHARING,
      null,
      { contributing: true, short: "contributing", sentence: ONE, serverNote: null },
    ],
  ];
  it.each(cases)("%s", (_name, settings, eligibility, expected) => {
    expect(contributionStatus(settings, eligibility)).toEqual(expected);
  });
});

describe("sharingDevices", () => {
  it.each<[Eligibility | null, number | null]>([
    [{ eligible: true, devices: 4 }, 4],
    [{ eligible: true, devices: [{ shareCompute: true }, "x", null, { shareCompute: "true" }] }, 1],
    [{ eligible: true }, null],
    [null, null],
  ])("%j -> %j", (eligibility, count) => {
    expect(sharingDevices(eligibility)).toBe(count);
  });
});

describe("policyLines", () => {
  it("shows every member, with 'any' where a limit is missing", () => {
    expect(
      policyLines({
        allowPublicMesh: true,
        allowProviderAccounts: false,
        modelAllowlist: ["a", "b"],
        regionPin: "eu",
        maxQualityTier: 3,
      }),
    ).toEqual(["Public mesh: on", "Provider accounts: blocked", "Models: a, b", "Region: eu", "Max quality tier: 3"]);
    expect(policyLines({ modelAllowlist: [] })).toEqual([
      "Public mesh: off",
      "Provider accounts: allowed",
      "Models: any",
      "Region: any",
      "Max quality tier: any",
    ]);
  });
});
