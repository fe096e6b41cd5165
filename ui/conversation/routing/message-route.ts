import type { AccountFields } from "../clients";

export type RouteKind = "local" | "peer" | "cluster" | "provider" | "unavailable";

export interface MessageRoute {
  tier: RouteKind;
  locationLabel: string;
}

export const ROUTE_BADGE_LABELS: Record<RouteKind, string> = {
  local: "Local",
  peer: "Network peer",
  cluster: "Network cluster",
  provider: "Connected account",
  unavailable: "Unavailable",
};

export const LOCAL_ROUTE: MessageRoute = { tier: "local", locationLabel: "your Mac" };

/** How an account is named to the user. */
export function accountLocationLabel(account: AccountFields): string {
  return account.provider === "anthropic" ? "your Claude account" : "your OpenAI account";
}

export function providerRoute(account: AccountFields): MessageRoute {
  return { tier: "provider", locationLabel: accountLocationLabel(account) };
}

/** Badge text: label, a middle dot and where the answer ran. */
export function routeBadgeText(route: MessageRoute): string {
  return `${ROUTE_BADGE_LABELS[route.tier]} · ${route.locationLabel}`;
}
