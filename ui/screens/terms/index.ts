// The terms screen and what starts once they are accepted.
export { type BackgroundStarters, NO_BACKGROUND, oncePerRun } from "./model/start-up";
export { TermsGate } from "./model/terms-gate";
export { TermsScreen } from "./terms-screen";
