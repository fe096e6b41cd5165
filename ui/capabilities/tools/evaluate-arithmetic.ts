// A small recursive-descent evaluator; expressions are never run as program code.
//
//   list    := expr ("," expr)*            value of the last
//   expr    := term (("+" | "-") term)*
//   term    := unary (("*" | "/" | "%") unary)*
//   unary   := ("+" | "-") unary | power   a minus directly before a powered base is refused
//   power   := primary ("^" unary)?        right-grouping
//   primary := number | constant | function "(" expr ("," expr)* ")" | "(" expr ")"

type Token = { kind: "number"; value: number } | { kind: "name"; text: string } | { kind: "symbol"; text: string };

const FUNCTIONS = new Map<string, (x: number) => number>(
  Object.entries({
    sqrt: Math.sqrt,
    abs: Math.abs,
    // Math.round sends halves up, also for negatives: round(-2.5) is -2.
    round: Math.round,
    floor: Math.floor,
    ceil: Math.ceil,
    sin: Math.sin,
    cos: Math.cos,
    tan: Math.tan,
    ln: Math.log,
    log: Math.log10,
    log10: Math.log10,
  }),
);

const CONSTANTS = new Map<string, number>([
  ["pi", Math.PI],
  ["e", Math.E],
]);

const NUMBER = /^(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?/;
const NAME = /^[A-Za-z_][A-Za-z0-9_]*/;

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let rest = text;
  while (rest.length > 0) {
    const space = /^\s+/.exec(rest);
    if (space) {
      rest = rest.slice(space[0].length);
      continue;
    }
    const number = NUMBER.exec(rest);
    if (number) {
      tokens.push({ kind: "number", value: Number(number[0]) });
      rest = rest.slice(number[0].length);
      continue;
    }
    const name = NAME.exec(rest);
    if (name) {
      tokens.push({ kind: "name", text: name[0] });
      rest = rest.slice(name[0].length);
      continue;
    }
    const symbol = rest.charAt(0);
    if (!"+-*/%^(),".includes(symbol)) throw new Error(`unexpected '${symbol}'`);
    tokens.push({ kind: "symbol", text: symbol });
    rest = rest.slice(1);
  }
  return tokens;
}

function describe(token: Token | undefined): string {
  if (!token) return "end of expression";
  return token.kind === "number" ? `'${token.value}'` : `'${token.text}'`;
}

// Deeper nesting than any expression of the calculator's length; it keeps the stack bounded.
const DEEPEST_NESTING = 256;

class Parser {
  private at = 0;
  private depth = 0;

  constructor(private readonly tokens: Token[]) {}

  run(): number {
    let value = this.expr();
    while (this.takeSymbol(",")) value = this.expr();
    if (this.at < this.tokens.length) throw new Error(`unexpected ${describe(this.tokens[this.at])}`);
    return value;
  }

  private peekSymbol(text: string): boolean {
    const token = this.tokens[this.at];
    return token?.kind === "symbol" && token.text === text;
  }

  private takeSymbol(text: string): boolean {
    if (!this.peekSymbol(text)) return false;
    this.at++;
    return true;
  }

  private expect(text: string, after: string): void {
    if (!this.takeSymbol(text)) {
      throw new Error(`expected '${text}' after ${after} but found ${describe(this.tokens[this.at])}`);
    }
  }

  private expr(): number {
    let value = this.term();
    for (;;) {
      if (this.takeSymbol("+")) value += this.term();
      else if (this.takeSymbol("-")) value -= this.term();
      else return value;
    }
  }

  private term(): number {
    let value = this.unary();
    for (;;) {
      if (this.takeSymbol("*")) value *= this.unary();
      else if (this.takeSymbol("/")) value /= this.unary();
      else if (this.takeSymbol("%")) value %= this.unary();
      else return value;
    }
  }

  // Every recursion passes through here.
  private unary(): number {
    if (this.depth >= DEEPEST_NESTING) throw new Error("expression is nested too deeply");
    this.depth++;
    try {
      return this.signed();
    } finally {
      this.depth--;
    }
  }

  private signed(): number {
    const negative = this.peekSymbol("-");
    if (!negative && !this.peekSymbol("+")) return this.power();
    this.at++;
    if (this.peekSymbol("-") || this.peekSymbol("+")) {
      const inner = this.unary();
      return negative ? -inner : inner;
    }
    const base = this.primary();
    if (this.peekSymbol("^")) {
      if (negative) throw new Error("a minus before a power is ambiguous: write (-x)^y or -(x^y)");
      this.at++;
      return base ** this.unary();
    }
    return negative ? -base : base;
  }

  private power(): number {
    const base = this.primary();
    if (!this.takeSymbol("^")) return base;
    return base ** this.unary();
  }

  private primary(): number {
    const token = this.tokens[this.at];
    if (!token) throw new Error("unexpected end of expression");
    if (token.kind === "number") {
      this.at++;
      return token.value;
    }
    if (token.kind === "symbol") {
      if (token.text !== "(") throw new Error(`unexpected ${describe(token)}`);
      this.at++;
      const value = this.expr();
      this.expect(")", "the grouped expression");
      return value;
    }
    this.at++;
    const constant = CONSTANTS.get(token.text);
    if (constant !== undefined) return constant;
    const apply = FUNCTIONS.get(token.text);
    if (!apply) throw new Error(`unknown name '${token.text}'`);
    this.expect("(", token.text);
    const argument = this.expr();
    // Further arguments are evaluated, so they must be well formed, and then ignored.
    while (this.takeSymbol(",")) this.expr();
    this.expect(")", `the argument of ${token.text}`);
    return apply(argument);
  }
}

/** The value of an arithmetic expression; throws with a short message when it is malformed. */
export function evaluateArithmetic(text: string): number {
  return new Parser(tokenize(text)).run();
}
