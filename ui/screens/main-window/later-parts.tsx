import { lazy } from "react";

// Parts the first screen does not show, kept out of the start-up script so that less is parsed
// before the page's first command. Each loader is one import(), so loading twice costs nothing.
const loadMarkdown = () => import("../../markdown");
const loadPalette = () => import("./command-palette");
const loadSettings = () => import("../settings");
const loadSearch = () => import("./search-panel");

export const LazyMarkdownAnswer = lazy(() => loadMarkdown().then((m) => ({ default: m.MarkdownAnswer })));
export const LazyCommandPalette = lazy(() => loadPalette().then((m) => ({ default: m.CommandPalette })));
export const LazySearchPanel = lazy(() => loadSearch().then((m) => ({ default: m.SearchPanel })));
export const LazySettingsScreen = lazy(() => loadSettings().then((m) => ({ default: m.SettingsScreen })));

/** Starts loading every later part, so that each is ready before it is first needed. */
export function preloadLaterParts(): void {
  // A failed load shows again, as an error, when the part is first rendered.
  // The parser's first run goes in a task of its own, after the start-up work.
  loadMarkdown().then(
    (m) => setTimeout(m.warmUpMarkdown, 0),
    () => undefined,
  );
  for (const load of [loadPalette, loadSettings, loadSearch]) load().catch(() => undefined);
}
