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
    ["screens/main-window/x.ts", "window.webkit?.messageHandlers?.tolva.postMessage('{}');", ["no-restricted-properties", "no-restricted-properties"]],
    ["network/node/x.ts", "const h = (globalThis as any)['webkit'];", ["no-restricted-properties"]],
    ["capabilities/tools/x.ts", "import { WebKitTransport } from '../../bridge/webkit-transport';", ["no-restricted-imports"]],
    ["bridge/x.ts", "const h = window.webkit?.messageHandlers;", []],
  ])("only ui/bridge/ talks to WebKit: %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });

  it.each([
    ["screens/main-window/x.tsx", "export const X = () => <p>{localStorage.getItem('k')}</p>;", ["no-restricted-syntax"]],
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
    ["capabilities/tools/x.ts", "import type { ShellData } from '../../screens/main-window/model/shell-data-store';", ["no-restricted-imports"]],
    ["network/node/x.ts", "import type { ReactNode } from 'react';", ["no-restricted-imports"]],
    ["screens/settings/model/x.ts", "import { useEffect } from 'react';", ["no-restricted-imports"]],
    ["bridge/x.ts", "import type { ReactNode } from 'react';", []],
    ["screens/main-window/x.tsx", "import { useState } from 'react';\nexport const n: number = 1;", []],
  ])("the logic folders import no React: %s", async (path, code, rules) => {
    expect(await reported(path, code)).toEqual(rules);
  });
});
