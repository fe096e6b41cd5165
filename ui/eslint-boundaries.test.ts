import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const eslint = new ESLint({ cwd: import.meta.dirname });

/** The rules that report `code` as if it were the file at `path` (relative to ui/). */
async function reported(path: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${import.meta.dirname}/${path}` });
  return (result?.messages ?? []).map((m) => m.ruleId ?? m.message);
}

describe("the page's layer boundaries", () => {
  it.each([
    [
      "screens/main-window/x.ts",
      "window.webkit?.messageHandlers?.tolva.postMessage('{}');",
      ["no-restricted-properties", "no-restricted-properties"],
    ],
    ["network/node/x.ts", "const h = (globalThis as any)['webkit'];", ["no-restricted-properties"]],
    [
      "capabilities/tools/x.ts",
      "import { WebKitTransport } from '../../bridge/webkit-transport';",
      ["no-restricted-imports", "tolva/layers"],
    ],
    ["bridge/x.ts", "const h = window.webkit?.messageHandlers;", []],
  ])("only ui/bridge/ talks to WebKit: %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });

  it.each([
    [
      "screens/main-window/x.tsx",
      "export const X = () => <p>{localStorage.getItem('k')}</p>;",
      ["no-restricted-syntax"],
    ],
    ["network/control-plane/x.ts", "globalThis.sessionStorage?.clear();", ["no-restricted-syntax"]],
    ["conversation/turn/x.ts", "const db = window.indexedDB;", ["no-restricted-syntax"]],
    ["screens/main-window/model/sidebar-collapsed-store.ts", "export const s = globalThis.localStorage;", []],
    ["conversation/store/conversation-store.ts", "export const d = globalThis.indexedDB;", []],
  ])("only the stores touch storage: %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });

  it.each([
    ["conversation/routing/x.ts", "import { useState } from 'react';", ["no-restricted-imports"]],
    ["capabilities/agents/x.test.tsx", "import { createRoot } from 'react-dom/client';", ["no-restricted-imports"]],
    ["network/node/x.ts", "import type { ReactNode } from 'react';", ["no-restricted-imports"]],
    ["screens/settings/model/x.ts", "import { useEffect } from 'react';", ["no-restricted-imports"]],
    ["bridge/x.ts", "import type { ReactNode } from 'react';", []],
    ["screens/main-window/x.tsx", "import { useState } from 'react';\nexport const n: number = 1;", []],
  ])("the logic folders import no React: %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });

  it.each([
    ["screens/settings/x.tsx", "import { errorText } from '../../bridge';", ["no-restricted-imports"]],
    [
      "screens/main-window/x.tsx",
      "import { type Bridge, connectBridge } from '../../bridge/index';",
      ["no-restricted-imports"],
    ],
    ["screens/settings/x.tsx", "import type { Agent } from '../../bridge';", []],
    ["screens/settings/x.tsx", "import { type Agent } from '../../bridge';", []],
    ["screens/settings/model/x.ts", "import { errorText } from '../../../bridge';", []],
    ["app/x.tsx", "import { connectBridge } from '../bridge';", []],
    ["screens/settings/x.test.tsx", "import { errorText } from '../../bridge';", []],
  ])("components under screens/ import only the bridge's types: %s %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });

  const FAKE_BRIDGE = "import { FakeBridge } from '../../bridge/test-support/fake-bridge';";
  it.each([
    // Down only: never a unit of a higher row, nor of the same row.
    ["conversation/store/x.ts", "import { sendPrompt } from '../turn';", ["tolva/layers"]],
    ["capabilities/tools/x.ts", "import type { Records } from '../../screens/common';", ["tolva/layers"]],
    ["bridge/x.ts", "import { ToolApprovals } from '../capabilities/tools';", ["tolva/layers"]],
    ["conversation/clients/x.ts", "import { fetchEligibility } from '../../network/control-plane';", ["tolva/layers"]],
    ["conversation/turn/x.ts", "import { startNetworkNode } from '../../network/node';", ["tolva/layers"]],
    // Into a lower unit only through its index.
    ["app/x.ts", "import { AgentsEditor } from '../capabilities/agents/agents-editor';", ["tolva/layers"]],
    ["screens/settings/x.ts", "import { agentDraft } from '../../capabilities/agents/agent-form';", ["tolva/layers"]],
    ["main.tsx", "import { mountShell } from './app/mount-shell';", ["tolva/layers"]],
    ["main.tsx", "void import('./network/node/node-start');", ["tolva/layers"]],
    ["app/x.ts", "import { AgentsEditor } from '../capabilities/agents';", []],
    ["screens/settings/x.ts", "import { agentDraft } from '../../capabilities/agents/index';", []],
    ["main.tsx", "import { mountShell } from './app';", []],
    ["conversation/turn/x.ts", "import type { Bridge } from '../../bridge';", []],
    // A unit's own files, in any of its folders.
    ["capabilities/agents/x.ts", "import { agentDraft } from './agent-form';", []],
    ["screens/main-window/x.tsx", "import { windowLines } from './model/window-lines';", []],
    ["screens/main-window/model/x.ts", "import { useBusySeconds } from '../use-busy-seconds';", []],
    // Test support: for the tests and test support of higher units only.
    ["capabilities/tools/x.test.ts", FAKE_BRIDGE, []],
    ["capabilities/tools/test-support/x.ts", FAKE_BRIDGE, []],
    ["capabilities/tools/x.ts", FAKE_BRIDGE, ["tolva/layers"]],
    [
      "conversation/clients/x.test.ts",
      "import { TestConversationStore } from '../store/test-support/test-conversation-store';",
      ["tolva/layers"],
    ],
    // Units loaded on demand: with import(), or for their types only.
    ["screens/main-window/x.tsx", "import { MarkdownAnswer } from '../../markdown';", ["tolva/layers"]],
    ["app/x.ts", "export { SettingsScreen } from '../screens/settings';", ["tolva/layers"]],
    ["screens/main-window/x.tsx", "export const load = () => import('../../markdown');", []],
    ["app/x.ts", "import type { SettingsScreen } from '../screens/settings';", []],
    ["capabilities/telegram/x.ts", "import { watchEngineStatus } from '../../network/node';", []],
    ["markdown/x.test.tsx", "import { MarkdownAnswer } from '.';", []],
    // Every folder with code is a unit; stylesheets and images are imported by path.
    ["widgets/x.ts", "export const n = 1;", ["tolva/layers"]],
    [
      "screens/common/x.tsx",
      "import logo from '../../brand/tolva-wordmark-white.svg';\nexport const src: string = logo;",
      [],
    ],
    ["test-build/x.tsx", "import '../app/shell.css';", []],
  ])("imports go down the layers, through each unit's index: %s %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });
});
