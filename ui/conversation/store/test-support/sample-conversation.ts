import type { ChatMessage, Conversation } from "../chat-types";

const CODE = [
  "```ts",
  "export function parseRows(text: string): Row[] {",
  "  return text",
  '    .split("\\n")',
  '    .filter((line) => line.trim() !== "")',
  "    .map((line, index) => {",
  '      const [name, amount, note] = line.split(",");',
  '      return { index, name: name.trim(), amount: Number(amount), note: note?.trim() ?? "" };',
  "    });",
  "}",
  "```",
].join("\n");

function table(n: number): string {
  const rows = Array.from(
    { length: 12 },
    (_, i) => `| item ${n}-${i} | ${(n * 37 + i * 11) % 997} | ${i % 2 ? "paid" : "open"} |`,
  );
  return ["| Item | Amount | State |", "|---|---:|---|", ...rows].join("\n");
}

/** A file as a connector's read tool returns it: a few kilobytes of text. */
function fileContents(n: number, chars: number): string {
  let text = "";
  for (let line = 0; text.length < chars; line++) {
    text += `${String(line).padStart(4, "0")}  const value${n}_${line} = compute(${line}, "${"x".repeat(line % 40)}");\n`;
  }
  return text.slice(0, chars);
}

/**
 * One of many realistic messages: questions, answers with code and tables, reasoning, and every
 * fifth answer a tool step with a file's contents (`fileChars` long).
 */
export function sampleMessage(conversation: number, index: number, fileChars = 8000): ChatMessage {
  const id = `m-${conversation}-${index}`;
  if (index % 2 === 0) {
    return {
      id,
      role: "user",
      content: `Question ${index}: how do I read the ledger file and total the open items for batch ${conversation}?`,
    };
  }
  const message: ChatMessage = {
    id,
    role: "assistant",
    content: `Here is how to do it for batch ${conversation}.\n\n${CODE}\n\nThe totals so far:\n\n${table(index)}\n\nAdd the open rows and you are done.`,
    reasoning: `The user wants a total of open items. I should show the parser first, then a table. Step ${index}.`,
    reasoningMs: 1200 + index,
    route: { tier: "local", locationLabel: "your Mac" },
  };
  if (index % 10 === 1) {
    message.steps = [
      {
        id: `s-${conversation}-${index}`,
        name: "files__read_file",
        label: "Read file",
        args: { path: `/home/user/ledger-${index}.ts` },
        sideEffect: false,
        status: "done",
        result: fileContents(index, fileChars),
        durationMs: 42,
      },
    ];
  }
  return message;
}

export function sampleConversation(
  n: number,
  {
    messages = 200,
    agentId = null,
    updatedAt = 1_000 + n,
    fileChars = 8000,
  }: { messages?: number; agentId?: string | null; updatedAt?: number; fileChars?: number } = {},
): Conversation {
  return {
    id: `conv-${n}`,
    title: `Ledger batch ${n}`,
    createdAt: updatedAt,
    updatedAt,
    messages: Array.from({ length: messages }, (_, i) => sampleMessage(n, i, fileChars)),
    agentId,
  };
}
