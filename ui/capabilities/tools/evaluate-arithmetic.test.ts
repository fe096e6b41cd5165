import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { calculateTool } from "./calculate-tool";
import { evaluateArithmetic } from "./evaluate-arithmetic";

const SYMBOLS = ["sqrt", "abs", "round", "log10", "ln", "pi", "e", "x", "1", "2.5", "1e308", ".5", "0"];
const PUNCTUATION = ["+", "-", "*", "/", "%", "^", "(", ")", ",", " ", "ee", "."];
/** Texts made of the calculator's own pieces, so most reach deep into the parser. */
const arithmeticText = fc
  .array(fc.constantFrom(...SYMBOLS, ...PUNCTUATION), { maxLength: 80 })
  .map((pieces) => pieces.join(""));

/** The outcome of `run`: its value, or the class and message of what it threw. */
function outcome<T>(run: () => T): { value: T } | { error: string; message: string } {
  try {
    return { value: run() };
  } catch (e) {
    return { error: (e as Error).constructor.name, message: (e as Error).message };
  }
}

describe("evaluateArithmetic on any input", () => {
  it("returns a number or fails with its own short Error, never a stack or type error", () => {
    fc.assert(
      fc.property(fc.oneof(arithmeticText, fc.string({ unit: "binary" })), (text) => {
        const result = outcome(() => evaluateArithmetic(text));
        if ("value" in result) expect(typeof result.value).toBe("number");
        else {
          expect(result.error).toBe("Error");
          expect(result.message.length).toBeLessThan(120);
        }
      }),
    );
  });

  it.each([
    ["(".repeat(100_000) + "1" + ")".repeat(100_000)],
    ["-".repeat(100_000) + "1"],
    ["2^".repeat(100_000) + "1"],
    ["sqrt(".repeat(50_000) + "4" + ")".repeat(50_000)],
  ])("refuses nesting too deep for the stack (%#)", (text) => {
    expect(outcome(() => evaluateArithmetic(text))).toEqual({
      error: "Error",
      message: "expression is nested too deeply",
    });
  });

  it("still evaluates the deepest expression the calculator tool accepts", () => {
    const text = "(".repeat(99) + "1" + ")".repeat(99);
    expect(text.length).toBeLessThanOrEqual(200);
    expect(calculateTool(text)).toBe(`${text} = 1`);
  });
});

describe("calculateTool on any input", () => {
  it("answers '{expression} = {finite value}' or one clear Error", () => {
    fc.assert(
      fc.property(fc.oneof(arithmeticText, fc.string({ maxLength: 300 })), (text) => {
        const result = outcome(() => calculateTool(text));
        if ("value" in result) {
          const [expression, value] = result.value.split(" = ");
          expect(expression).toBe(text.trim());
          expect(Number.isFinite(Number(value))).toBe(true);
        } else {
          expect(result.error).toBe("Error");
          expect(result.message.length).toBeLessThan(120);
        }
      }),
    );
  });
});
