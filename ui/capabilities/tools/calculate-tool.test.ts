import { describe, expect, it } from "vitest";
import { calculateTool } from "./calculate-tool";

const UNSUPPORTED = "expression contains unsupported symbols";
const NOT_FINITE = "expression did not evaluate to a finite number";

describe("calculateTool", () => {
  it.each([
    ["(87*93)/4 + sqrt(2)", `(87*93)/4 + sqrt(2) = ${(87 * 93) / 4 + Math.SQRT2}`],
    ["2^10", "2^10 = 1024"],
    ["  1 + 2*3 - 4/2  ", "1 + 2*3 - 4/2 = 5"],
    ["2^3^2", "2^3^2 = 512"],
    ["2*3^2", "2*3^2 = 18"],
    ["(-2)^2", "(-2)^2 = 4"],
    ["-(2^2)", "-(2^2) = -4"],
    ["2^-1", "2^-1 = 0.5"],
    ["--3", "--3 = 3"],
    ["+4", "+4 = 4"],
    ["-7 % 3", "-7 % 3 = -1"],
    ["7 % -3", "7 % -3 = 1"],
    ["round(-2.5)", "round(-2.5) = -2"],
    ["round(2.5)", "round(2.5) = 3"],
    ["floor(-1.5) + ceil(1.2)", "floor(-1.5) + ceil(1.2) = 0"],
    ["abs(-3)", "abs(-3) = 3"],
    ["log(1000)", "log(1000) = 3"],
    ["log10(100)", "log10(100) = 2"],
    ["ln(e)", "ln(e) = 1"],
    ["sin(0) + cos(0) + tan(0)", "sin(0) + cos(0) + tan(0) = 1"],
    ["pi", `pi = ${Math.PI}`],
    ["sqrt(16, 99)", "sqrt(16, 99) = 4"],
    ["1,5", "1,5 = 5"],
    ["0.17*4,320", "0.17*4,320 = 320"],
    ["1e3", "1e3 = 1000"],
    ["1.5e-3", "1.5e-3 = 0.0015"],
    ["1e21", "1e21 = 1e+21"],
    ["1e20", "1e20 = 100000000000000000000"],
    ["1e-7", "1e-7 = 1e-7"],
    ["1e-6", "1e-6 = 0.000001"],
    ["0.1+0.2", "0.1+0.2 = 0.30000000000000004"],
    ["-0", "-0 = 0"],
    ["1".repeat(200), `${"1".repeat(200)} = ${Number("1".repeat(200))}`],
  ])("%s", (expression, result) => {
    expect(calculateTool(expression)).toBe(result);
  });

  it.each([
    ["1/0", NOT_FINITE],
    ["sqrt(-1)", NOT_FINITE],
    ["1e400", NOT_FINITE],
    ["alert(1)", UNSUPPORTED],
    ["2 $ 3", UNSUPPORTED],
    ["x + 1", UNSUPPORTED],
    ["1".repeat(201), UNSUPPORTED],
    ["-2^2", /minus before a power/],
    ["-(2)^2", /minus before a power/],
    ["2pi", /unexpected 'pi'/],
    ["2(3)", /unexpected '\('/],
    ["2e", /unexpected 'e'/],
    ["pi(2)", /unexpected '\('/],
    ["sine(1)", /unknown name 'sine'/],
    ["sqrt 4", /expected '\(' after sqrt/],
    ["sqrt(4", /expected '\)'/],
    ["sqrt(4, )", /unexpected '\)'/],
    ["(1,5)", /expected '\)'/],
    ["1 +", /unexpected end/],
    ["", /unexpected end/],
    ["1 2", /unexpected '2'/],
  ])("refuses %s", (expression, error) => {
    expect(() => calculateTool(expression)).toThrow(error);
  });
});
