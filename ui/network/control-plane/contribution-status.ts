import type { ContributionSettings } from "../../bridge";
import { isObject } from "./control-plane-request";
import type { Eligibility } from "./control-plane-types";

export interface ContributionStatus {
  contributing: boolean;
  short: string;
  sentence: string;
  serverNote: string | null;
}

/** Sharing devices on the account: a count, the sharing records of a list, or null when unknown. */
export function sharingDevices(eligibility: Eligibility | null): number | null {
  const devices = eligibility?.devices;
  if (typeof devices === "number") return devices;
  if (Array.isArray(devices)) return devices.filter((d) => isObject(d) && d.shareCompute === true).length;
  return null;
}

/** What the app says about contribution, from this Mac's sharing settings and the last eligibility. */
export function contributionStatus(
  settings: Pick<ContributionSettings, "shareCompute" | "paused"> | null,
  eligibility: Eligibility | null,
): ContributionStatus {
  const sharesHere = settings !== null && settings.shareCompute && !settings.paused;
  const reason = eligibility?.reason ?? null;

  if (eligibility?.eligible && !sharesHere) {
    return {
      contributing: true,
      short: "contributing on another device",
      sentence:
        "This Mac isn't sharing spare compute, but another desktop on your account is - so your account contributes, and Tolva can still use network models.",
      serverNote: reason,
    };
  }
  if (!sharesHere) {
    return {
      contributing: false,
      short: settings?.paused ? "sharing paused · not contributing" : "not contributing",
      sentence:
        "Tolva answers with the models on this Mac and any accounts you've connected. Sharing spare compute here - or on any Mac or Windows machine signed in to your account - opens the network models again.",
      serverNote: reason,
    };
  }
  const sharing = sharingDevices(eligibility);
  return {
    contributing: true,
    short: "contributing",
    sentence:
      sharing !== null && sharing > 1
        ? "This Mac shares spare compute, so your account can use network models from any device you sign in on."
        : "This Mac shares spare compute, so Tolva can use network models when a task needs one - here and on any device you sign in on.",
    serverNote:
      eligibility && !eligibility.eligible
        ? (reason ?? "The network hasn't counted this Mac yet - it registers on the next heartbeat.")
        : null,
  };
}
