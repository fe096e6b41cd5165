import { describe, expect, it } from "vitest";
import type { Conversation } from "../store";
import { conversationMarkdown, exportContent, exportFileName } from "./export-formats";

const DAY = Date.UTC(2026, 2, 14, 9, 30);

function trip(title = "Plan the Lisbon trip"): Conversation {
  return {
    id: "c1",
    title,
    createdAt: DAY,
    updatedAt: DAY + 1000,
    agentId: null,
    messages: [
      { id: "m1", role: "user", content: "Plan the Lisbon trip" },
      {
        id: "m2",
        role: "assistant",
        content: "Fly early.\n\n```sh\nls\n```",
        reasoning: "hidden thoughts",
        steps: [
          {
            id: "s1",
            name: "files__read",
            label: "Read file",
            args: {},
            sideEffect: false,
            status: "done",
            result: "a ``` b",
          },
        ],
      },
    ],
  };
}

describe("export formats", () => {
  it("writes a conversation as Markdown under its title, each message under its speaker", () => {
    const text = conversationMarkdown(trip());
    expect(text).toBe(
      [
        "## Plan the Lisbon trip",
        "",
        "_2026-03-14_",
        "",
        "### You",
        "",
        "Plan the Lisbon trip",
        "",
        "### Tolva",
        "",
        "Fly early.",
        "",
        "```sh",
        "ls",
        "```",
        "",
        "> Tool: Read file - done",
        "",
        "````text",
        "a ``` b",
        "````",
        "",
      ].join("\n"),
    );
    expect(text).not.toContain("hidden thoughts");
  });

  it("keeps every field in JSON, so an export can be read back whole", () => {
    const parsed = JSON.parse(exportContent([trip(), { ...trip(), id: "c2" }], "json", DAY));
    expect(parsed.exportedAt).toBe(DAY);
    expect(parsed.conversations).toEqual([trip(), { ...trip(), id: "c2" }]);
  });

  it("joins many conversations in one Markdown file", () => {
    const text = exportContent([trip("One"), trip("Two")], "markdown", DAY);
    expect(text.startsWith("# Tolva conversations\n\n_Exported 2026-03-14_\n\n## One")).toBe(true);
    expect(text).toContain("\n---\n\n## Two");
  });

  it.each([
    [[trip()], "markdown", "tolva-plan-the-lisbon-trip.md"],
    [[trip("Café / ../../etc: naïve?")], "json", "tolva-cafe-etc-naive.json"],
    [[trip("   ")], "markdown", "tolva-conversation.md"],
    [[trip(), trip()], "json", "tolva-conversations.json"],
  ] as const)("suggests a plain file name (%#)", (conversations, format, name) => {
    expect(exportFileName(conversations, format)).toBe(name);
  });
});
