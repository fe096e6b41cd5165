import { evaluateArithmetic } from "./evaluate-arithmetic";

const LONGEST_EXPRESSION = 200;
// Longer names first, so "log10" is not read as "log" and a stray "10".
const KNOWN_NAMES = ["sqrt", "abs", "round", "floor", "ceil", "log10", "log", "ln", "sin", "cos", "tan", "pi", "e"];
const ALLOWED_CHARACTERS = /[\d\s+\-*/%^().,]/g;

function hasOnlyKnownSymbols(expression: string): boolean {
  let rest = expression;
  for (const name of KNOWN_NAMES) rest = rest.split(name).join("");
  return rest.replace(ALLOWED_CHARACTERS, "") === "";
}

/** The calculator tool: "{expression} = {value}". */
export function calculateTool(text: string): string {
  const expression = text.trim();
  if (expression.length > LONGEST_EXPRESSION || !hasOnlyKnownSymbols(expression)) {
    throw new Error("expression contains unsupported symbols");
  }
  const value = evaluateArithmetic(expression);
  if (!Number.isFinite(value)) throw new Error("expression did not evaluate to a finite number");
  // String() is the shortest round-trip text, switching to exponent form outside 1e-6..1e21.
  return `${expression} = ${String(value)}`;
}
