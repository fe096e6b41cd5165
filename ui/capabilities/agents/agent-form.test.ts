import { describe, expect, it } from "vitest";
import { agentDraft, agentToolsText, canSaveAgent, withAllTools, withTool } from "./agent-form";

const offered = ["calculate", "get_datetime", "remember", "files__read"];

describe("the agent form", () => {
  it("starts from the agent, or blank with all tools", () => {
    expect(agentDraft(null)).toEqual({ name: "", persona: "", enabledTools: null });
    const agent = { id: "1", name: "Chef", persona: "Cooks", enabledTools: ["remember"], createdAt: 1 };
    const draft = agentDraft(agent);
    expect(draft).toEqual({ name: "Chef", persona: "Cooks", enabledTools: ["remember"] });
    expect(draft.enabledTools).not.toBe(agent.enabledTools);
    expect([agentToolsText(agent), agentToolsText({ enabledTools: null })]).toEqual(["1 tools", "all tools"]);
  });

  it("needs a name that is not blank", () => {
    expect(canSaveAgent({ name: "  ", persona: "x", enabledTools: null })).toBe(false);
    expect(canSaveAgent({ name: " a ", persona: "", enabledTools: null })).toBe(true);
  });

  it("unticking all tools starts from none, and ticks keep the offered order", () => {
    let draft = withAllTools(agentDraft(null), false);
    expect(draft.enabledTools).toEqual([]);
    draft = withTool(draft, "files__read", true, offered);
    draft = withTool(draft, "calculate", true, offered);
    expect(draft.enabledTools).toEqual(["calculate", "files__read"]);
    draft = withTool(draft, "calculate", false, offered);
    expect(draft.enabledTools).toEqual(["files__read"]);
    expect(withAllTools(draft, true).enabledTools).toBeNull();
  });

  it("keeps a ticked tool whose connector is gone", () => {
    const draft = withTool({ name: "a", persona: "", enabledTools: ["gone__tool"] }, "remember", true, offered);
    expect(draft.enabledTools).toEqual(["remember", "gone__tool"]);
  });
});
