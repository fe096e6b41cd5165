import type { OrgPolicy } from "./control-plane-types";

/** The policy as the five lines the settings show. */
export function policyLines(policy: OrgPolicy): string[] {
  const models = policy.modelAllowlist?.length ? policy.modelAllowlist.join(", ") : "any";
  const tier = policy.maxQualityTier;
  return [
    `Public mesh: ${policy.allowPublicMesh ? "on" : "off"}`,
    `Provider accounts: ${policy.allowProviderAccounts === false ? "blocked" : "allowed"}`,
    `Models: ${models}`,
    `Region: ${policy.regionPin || "any"}`,
    `Max quality tier: ${tier === undefined || tier === null || tier === "" ? "any" : String(tier)}`,
  ];
}
