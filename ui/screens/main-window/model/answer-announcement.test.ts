import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../conversation/store";
import { answerAnnouncement } from "./answer-announcement";

const user: ChatMessage = { id: "u", role: "user", content: "Hi" };
const answer = (content: string, pending: boolean, id = "a"): ChatMessage => ({
  id,
  role: "assistant",
  content,
  pending,
});

describe("the announcement of a finished answer", () => {
  it.each<[string, ChatMessage[], ChatMessage[], string | null]>([
    ["a piece streamed in says nothing", [user, answer("Hel", true)], [user, answer("Hello", true)], null],
    [
      "the finished answer is read whole",
      [user, answer("Hello", true)],
      [user, answer("Hello there.", false)],
      "Tolva answered: Hello there.",
    ],
    [
      "a failure is read too",
      [user, answer("", true)],
      [user, answer("Something went wrong: offline", false)],
      "Tolva answered: Something went wrong: offline",
    ],
    ["an answer finished empty says nothing", [user, answer("", true)], [user, answer("  ", false)], null],
    ["opening a stored conversation says nothing", [], [user, answer("Old answer", false)], null],
    ["a conversation left mid-answer says nothing", [user, answer("Hal", true)], [answer("Other", false, "b")], null],
    [
      "two turns ending together are read together",
      [answer("One", true, "a"), answer("Two", true, "b")],
      [answer("One.", false, "a"), answer("Two.", false, "b")],
      "Tolva answered: One.\n\nTwo.",
    ],
  ])("%s", (_, before, after, expected) => {
    expect(answerAnnouncement(before, after)).toBe(expected);
  });
});
