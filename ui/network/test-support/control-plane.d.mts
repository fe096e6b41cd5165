export interface RecordedUiRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  body: any;
}

export interface UiState {
  eligibility: unknown;
  orgs: Map<string, { orgId: string; policy?: unknown }>;
  policies: Map<string, unknown>;
  members: Map<string, string>;
  templates: any[];
  requests: RecordedUiRequest[];
}

export interface ControlPlane {
  url: string;
  ui: UiState;
  requests: Array<{ method: string; path: string; body: any }>;
  register(deviceId: string, publicKey: string): void;
  close(): Promise<void>;
}

export function startControlPlane(): Promise<ControlPlane>;
