import { describe, expect, it } from "vitest";
import { classifyPrompt } from "./classify-prompt";
import { estimateTokens } from "./estimate-tokens";
import { looksLikeCode } from "./looks-like-code";
import { classTier, type PromptClass } from "./prompt-class";
import { stripPolitePrefix } from "./strip-polite-prefix";

const BT = "`";

describe("classifyPrompt", () => {
  const cases: Array<[string, string, PromptClass]> = [
    // One per sensitive pattern, then the exceptions of the secret rule.
    ["password", "what's a good password for my router", "sensitive"],
    ["api key", "here is my API-key, is it valid?", "sensitive"],
    ["one-time code", "I got a one time code by text", "sensitive"],
    ["secret", "keep this secret", "sensitive"],
    ["secrets", "the secrets in my diary", "sensitive"],
    ["secret to", "The secret to good bread", "general"],
    ["secret sauce", "what is their secret   sauce?", "general"],
    ["secret santa", "ideas for secret santa", "general"],
    ["identity", "renew my passport", "sensitive"],
    ["driver's licence", "scan of my drivers license", "sensitive"],
    ["bank", "what's my bank account number", "sensitive"],
    ["card", "is my credit card safe", "sensitive"],
    ["health", "my blood test came back", "sensitive"],
    ["diagnosed", "I was diagnosed last week", "sensitive"],
    ["pay", "is my salary fair", "sensitive"],
    ["w2", "where do I find my W2", "sensitive"],
    ["birth", "my date of birth is in march", "sensitive"],
    ["d.o.b.", "D.O.B. 1990", "sensitive"],
    ["address", "send it to my home address", "sensitive"],
    ["confidential", "this is confidential", "sensitive"],
    ["don't share", "don't share this with anyone", "sensitive"],
    ["keep private", "keep this private please", "sensitive"],
    ["sensitive beats code", "```\nconst password = 1\n```", "sensitive"],
    // Code shapes, the API pattern and the verb-and-noun rule.
    ["fence", "summarise this:\n```\nhello\n```", "coding"],
    ["def", "def main(): pass", "coding"],
    ["class", "class Foo(Base): pass", "coding"],
    ["import from", "  import x from 'y'", "coding"],
    ["python import", "from os.path import join", "coding"],
    ["export", "export default App", "coding"],
    ["require", "require('fs')", "coding"],
    ["include", "#include <stdio.h>", "coding"],
    ["arrow", "x => { return 1 }", "coding"],
    ["let", "let total = 3", "coding"],
    ["select", "SELECT name FROM users WHERE id = 1", "coding"],
    ["select at end", `select ${BT}a${BT} from ${BT}t${BT}`, "coding"],
    ["insert", "insert into logs (a) values (1)", "coding"],
    ["delete", "DELETE FROM t;", "coding"],
    ["update", "update t set a = 1", "coding"],
    ["create table", "create table pets", "coding"],
    ["join", "why a left join here", "coding"],
    ["traceback", "Traceback (most recent call last):", "coding"],
    ["error names", "got a TypeError again", "coding"],
    ["file name", "open main.rs", "coding"],
    ["upper-case extension", "open MAIN.RS", "general"],
    ["package manager", "npm install fails", "coding"],
    ["git", "git rebase went wrong", "coding"],
    ["printf", "printf (x)", "coding"],
    ["phrases", "there is a race condition", "coding"],
    ["regex", "a regex for emails", "coding"],
    ["api pattern", "how does a REST API work", "coding"],
    ["endpoint", "which endpoints exist", "coding"],
    ["verb and noun", "write a python script", "coding"],
    ["verb alone", "write a poem", "general"],
    ["noun alone", "python is a snake", "general"],
    // Reasoning.
    ["compare vs", "compare cats vs dogs", "reasoning"],
    ["step by step", "explain step-by-step how tides work", "reasoning"],
    ["estimate", "estimate how many piano tuners live in Paris", "reasoning"],
    // Lightweight edits after the lead-ins.
    ["lead-ins", "Hey, can you summarise this email", "lightweight"],
    ["plain edit", "rewrite this", "lightweight"],
    ["fix grammar", "please fix the grammar here", "lightweight"],
    ["four lead-ins", "please please please please rewrite this", "lightweight"],
    ["fifth lead-in stays", "please please please please please rewrite this", "general"],
    ["edit not at start", "can you then rewrite this", "general"],
    ["edit word inside a word", "rewriter of tales", "general"],
  ];

  it.each(cases)("%s", (_name, text, expected) => {
    expect(classifyPrompt(text)).toBe(expected);
  });

  it("puts the long-context line between 24,000 and 24,001 code units", () => {
    expect(classifyPrompt("a".repeat(24_000))).toBe("general");
    expect(classifyPrompt("a".repeat(24_001))).toBe("long-context");
    expect(classifyPrompt("password ".padEnd(24_001, "a"))).toBe("sensitive");
    expect(classifyPrompt("```" + "a".repeat(24_001))).toBe("long-context");
  });

  it("stops calling an edit lightweight from 200 estimated tokens", () => {
    expect(classifyPrompt("rewrite " + "a".repeat(788))).toBe("lightweight"); // 796 units
    expect(classifyPrompt("rewrite " + "a".repeat(789))).toBe("general"); // 797 units
  });

  it("judges the text as typed, without trimming", () => {
    const padded = "rewrite " + "a".repeat(780) + " ".repeat(20);
    expect(classifyPrompt(padded)).toBe("general");
    expect(classifyPrompt(padded.trim())).toBe("lightweight");
  });
});

describe("classTier", () => {
  it.each<[PromptClass, number]>([
    ["lightweight", 1],
    ["sensitive", 1],
    ["general", 2],
    ["coding", 3],
    ["reasoning", 3],
    ["long-context", 4],
  ])("%s is tier %i", (promptClass, tier) => {
    expect(classTier(promptClass)).toBe(tier);
  });
});

describe("estimateTokens", () => {
  it.each<[string, number]>([
    ["", 0],
    ["a", 1],
    ["abcd", 1],
    ["abcde", 2],
    ["😀😀", 1], // two surrogate pairs: four code units
  ])("%j is %i", (text, tokens) => {
    expect(estimateTokens(text)).toBe(tokens);
  });
});

describe("stripPolitePrefix", () => {
  it.each<[string, string]>([
    ["Hi, could you please summarise this", "summarise this"],
    ["  ok!! rewrite  ", "rewrite"],
    ["I'd like you to shorten it", "shorten it"],
    ["please please please please please rewrite", "please rewrite"],
    ["history of hiking", "history of hiking"],
    ["helpful tips", "helpful tips"],
  ])("%j -> %j", (text, expected) => {
    expect(stripPolitePrefix(text)).toBe(expected);
  });
});

describe("looksLikeCode", () => {
  it("needs both a verb and a noun when no shape matches", () => {
    expect(looksLikeCode("debug this function")).toBe(true);
    expect(looksLikeCode("debug my life")).toBe(false);
    expect(looksLikeCode("the function of art")).toBe(false);
  });
});
