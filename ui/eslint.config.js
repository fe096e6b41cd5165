// Layer boundaries of the page. TypeScript 7 has no JavaScript API for typescript-eslint's parser,
// so TypeScript and TSX are parsed by Babel's parser; these rules read syntax only, no types.
import path from "node:path";
import babelParser from "@babel/eslint-parser";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";

/**
 * The units of the page, from the lowest layer up (drawn in README.md). A unit imports its own
 * files freely and a unit of a lower row only through that unit's index; units of one row do not
 * import each other. Tests and test support may also import the test-support/ of a lower unit.
 */
const LAYERS = [
  ["bridge", "config"],
  ["conversation/clients", "network/control-plane"],
  ["conversation/routing"],
  ["conversation/store"],
  ["conversation/turn", "network/node", "conversation/search", "conversation/export"],
  ["capabilities/memory", "capabilities/telegram-setup"],
  ["capabilities/schedules"],
  ["capabilities/tools"],
  ["capabilities/agents"],
  ["capabilities/telegram"],
  ["markdown", "screens/common"],
  ["screens/terms", "screens/settings"],
  ["screens/main-window"],
  ["app"],
  ["test-build"],
];
/** Units the start-up script leaves out: the rest of the page loads them with import(). */
const ON_DEMAND = ["network/node", "capabilities/telegram", "markdown", "screens/settings"];
/** Folders that hold no code, only files the page shows. */
const ASSET_FOLDERS = ["brand"];

/** The only modules that touch the web view's storage. */
const STORE_FILES = [
  "screens/main-window/model/sidebar-collapsed-store.ts",
  "conversation/store/conversation-store.ts",
];
const STORAGE = ["localStorage", "sessionStorage", "indexedDB"];
const TESTS = ["**/*.test.ts", "**/*.test.tsx", "**/*.test.mjs", "**/test-support/**", "test-build/**"];

const WEBKIT_IMPORT = { group: ["**/webkit-transport"], message: "Only ui/bridge/ talks to WebKit." };
const BRIDGE_IN_COMPONENTS = {
  group: ["**/bridge", "**/bridge/index"],
  allowTypeImports: true,
  message: "Components only render: the bridge is called through the screen's model or the records store.",
};
const NO_REACT = {
  group: ["react", "react/*", "react-dom", "react-dom/*"],
  message: "Logic here imports no React; hooks and components live in the screens and markdown/.",
};

const ROOT = import.meta.dirname;
const RANK = new Map(LAYERS.flatMap((row, rank) => row.map((unit) => [unit, rank])));
const UNITS = [...RANK.keys()].sort((a, b) => b.length - a.length);
const unitOf = (rel) => UNITS.find((unit) => rel === unit || rel.startsWith(`${unit}/`));
const isTest = (rel) => /\.test\.[cm]?tsx?$|\.test\.mjs$|(^|\/)test-support\/|^test-build\//.test(rel);
const isCode = (rel) => !/\.(css|svg|png|json)$/.test(rel);

/** Reads the import of `source` by the file being linted against LAYERS and ON_DEMAND. */
function checkImport(context, node, source, { dynamic, typeOnly }) {
  const spec = source?.value;
  if (typeof spec !== "string" || !spec.startsWith(".")) return;
  const from = path.relative(ROOT, context.filename);
  const target = path.relative(ROOT, path.resolve(path.dirname(context.filename), spec));
  const to = unitOf(target);
  const own = unitOf(from);
  if (!to || to === own || target.startsWith("..")) return;
  const report = (message) => context.report({ node: source, message });
  const fromRank = own ? RANK.get(own) : LAYERS.length;
  if (RANK.get(to) >= fromRank) {
    return report(`${to} is not below ${own}: a unit imports only units of lower layers (LAYERS in eslint.config.js).`);
  }
  if (target.startsWith(`${to}/test-support/`)) {
    if (!isTest(from)) report(`${to}/test-support/ is for tests and test support only.`);
    return;
  }
  if (isCode(target) && target !== to && target !== `${to}/index`) {
    return report(`Import ${to} through its index ('${path.relative(path.dirname(from), to)}'), not ${target}.`);
  }
  if (ON_DEMAND.includes(to) && !dynamic && !typeOnly && !isTest(from) && !ON_DEMAND.includes(own)) {
    report(`${to} is loaded on demand: reach it with import(), or import only its types.`);
  }
}

const layers = {
  meta: { type: "problem", schema: [] },
  create(context) {
    const typeOnly = (n) =>
      n.importKind === "type" ||
      n.exportKind === "type" ||
      (n.specifiers?.length > 0 && n.specifiers.every((s) => s.importKind === "type"));
    const check = (node) => checkImport(context, node, node.source, { dynamic: false, typeOnly: typeOnly(node) });
    return {
      Program(node) {
        const rel = path.relative(ROOT, context.filename);
        if (rel.includes("/") && !unitOf(rel) && !ASSET_FOLDERS.some((f) => rel.startsWith(`${f}/`))) {
          context.report({ node, message: `${rel} is in no unit: add its folder to LAYERS in eslint.config.js.` });
        }
      },
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: (node) => checkImport(context, node, node.source, { dynamic: true, typeOnly: false }),
      CallExpression(node) {
        if (node.callee.type === "Import")
          checkImport(context, node, node.arguments[0], { dynamic: true, typeOnly: false });
      },
    };
  },
};

function babel(plugins) {
  return {
    parser: babelParser,
    parserOptions: {
      requireConfigFile: false,
      babelOptions: { babelrc: false, configFile: false, parserOpts: { plugins } },
    },
  };
}

export default [
  { ignores: ["node_modules/**", "dist/**"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  reactHooks.configs.flat.recommended,
  { files: ["**/*.ts"], languageOptions: babel(["typescript"]) },
  { files: ["**/*.d.mts"], languageOptions: babel([["typescript", { dts: true }]]) },
  { files: ["**/*.tsx"], languageOptions: babel(["typescript", "jsx"]) },
  {
    // tsc checks these (noUnusedLocals, noUnusedParameters); Babel's scopes do not see types or JSX.
    files: ["**/*.{ts,tsx,mts}"],
    rules: { "no-undef": "off", "no-unused-vars": "off" },
  },
  {
    // The answer keeps its last parse in refs to extend it as text streams in, and the throttle takes
    // a value in the render that finds its interval over; no React Compiler here.
    files: ["markdown/markdown-answer.tsx", "markdown/use-throttled-value.ts"],
    rules: { "react-hooks/refs": "off" },
  },
  {
    // Reading the store once subscribed catches a change made since the render; an equal one is free.
    files: ["screens/main-window/use-frame-snapshot.ts"],
    rules: { "react-hooks/set-state-in-effect": "off" },
  },
  {
    files: ["**/*.{ts,tsx,mts,mjs,js}"],
    plugins: { tolva: { rules: { layers } } },
    rules: { "tolva/layers": "error" },
  },
  {
    files: ["**/*.{ts,tsx,mts,mjs,js}"],
    ignores: ["bridge/**"],
    rules: {
      "no-restricted-properties": [
        "error",
        { property: "webkit", message: "Only ui/bridge/ talks to WebKit." },
        { property: "messageHandlers", message: "Only ui/bridge/ talks to WebKit." },
      ],
      "no-restricted-globals": ["error", { name: "webkit", message: "Only ui/bridge/ talks to WebKit." }],
      "no-restricted-imports": ["error", { patterns: [WEBKIT_IMPORT] }],
    },
  },
  {
    files: ["screens/**/*.tsx"],
    ignores: TESTS,
    rules: { "no-restricted-imports": ["error", { patterns: [WEBKIT_IMPORT, BRIDGE_IN_COMPONENTS] }] },
  },
  {
    files: ["config/**", "conversation/**", "capabilities/**", "network/**", "screens/*/model/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [WEBKIT_IMPORT, NO_REACT] }] },
  },
  {
    // Tests may set up and read back what a store wrote.
    files: ["**/*.{ts,tsx,mts,mjs,js}"],
    ignores: [...STORE_FILES, ...TESTS],
    rules: {
      "no-restricted-syntax": [
        "error",
        ...STORAGE.map((name) => ({
          selector: `MemberExpression[property.name='${name}'], Identifier[name='${name}']:not(MemberExpression > .property)`,
          message: `Only the store modules (${STORE_FILES.join(", ")}) touch ${name}.`,
        })),
      ],
    },
  },
];
