// Layer boundaries of the page. TypeScript 7 has no JavaScript API for typescript-eslint's parser,
// so TypeScript and TSX are parsed by Babel's parser; these rules read syntax only, no types.
import babelParser from "@babel/eslint-parser";

/** The only modules that touch the web view's storage. */
const STORE_FILES = [
  "screens/main-window/model/sidebar-collapsed-store.ts",
  "conversation/store/conversation-store.ts",
];
const STORAGE = ["localStorage", "sessionStorage", "indexedDB"];
const TESTS = ["**/*.test.ts", "**/*.test.tsx", "**/*.test.mjs", "**/test-support/**"];

const WEBKIT_IMPORT = { group: ["**/webkit-transport"], message: "Only ui/bridge/ talks to WebKit." };
const NO_REACT = [
  { group: ["react", "react/*", "react-dom", "react-dom/*"], message: "Logic here imports no React; hooks and components live in the screens and markdown/." },
  { group: ["**/screens/**", "**/app/**"], message: "The screens depend on this layer, not the other way round." },
];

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
  { files: ["**/*.ts"], languageOptions: babel(["typescript"]) },
  { files: ["**/*.d.mts"], languageOptions: babel([["typescript", { dts: true }]]) },
  { files: ["**/*.tsx"], languageOptions: babel(["typescript", "jsx"]) },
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
    files: ["config/**", "conversation/**", "capabilities/**", "network/**", "screens/*/model/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [WEBKIT_IMPORT, ...NO_REACT] }] },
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
