// The network's control-plane client: eligibility, policy, templates, sharing.
export { contributionStatus, sharingDevices } from "./contribution-status";
export type { AgentTemplate, ControlPlaneDeps, Eligibility, OrgPolicy, PublishedTemplate } from "./control-plane-types";
export { fetchEligibility } from "./fetch-eligibility";
export { fetchOrgPolicy } from "./fetch-org-policy";
export { joinOrg } from "./join-org";
export { policyLines } from "./policy-lines";
export { saveSharingSettings } from "./save-sharing-settings";
export { fetchTemplates, publishTemplate } from "./templates";
export { toggleSharing } from "./toggle-sharing";
