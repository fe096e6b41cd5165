import { useState } from "react";
import { type AgentDraft, agentToolChoices, agentDraft, agentToolsText } from "../../capabilities/agents";
import { AgentForm } from "./agent-form";
import { PublishForm } from "./publish-form";
import type { SectionProps } from "./section-props";
import { SettingsBlock } from "./settings-block";

type Editing = { kind: "new" } | { kind: "edit"; id: string } | { kind: "publish"; id: string } | null;

export function AssistantSection({ store, records }: SectionProps) {
  const [editing, setEditing] = useState<Editing>(null);
  const agents = records.agents.agents;
  const agentsRead = records.loaded.agents === true;
  const tools = agentToolChoices(records.connectorTools);

  // The list changes at once; a failed save is ignored and the next change saves it all.
  const save = (draft: AgentDraft) => {
    const agentsEditor = store.agents;
    void (editing?.kind === "edit" ? agentsEditor.edit(editing.id, draft) : agentsEditor.create(draft));
    setEditing(null);
  };
  const editedAgent = editing?.kind === "edit" ? agents.find((a) => a.id === editing.id) : undefined;
  const publishedAgent = editing?.kind === "publish" ? agents.find((a) => a.id === editing.id) : undefined;

  return (
    <>
      <SettingsBlock
        id="agents"
        title="Agents"
        text="Named personas, each with its own tools. Switch between them from the agent picker in the header."
        action={
          agentsRead && (
            <button type="button" onClick={() => setEditing({ kind: "new" })}>
              New agent
            </button>
          )
        }
      >
        {(editing?.kind === "new" || editedAgent) && (
          <AgentForm
            key={editedAgent?.id ?? "new"}
            initial={agentDraft(editedAgent ?? null)}
            tools={tools}
            onSave={save}
            onCancel={() => setEditing(null)}
          />
        )}
        {!agentsRead ? null : agents.length === 0 ? (
          <p className="muted">No agents yet - Tolva answers as itself.</p>
        ) : (
          <ul className="settings-list">
            {agents.map((agent) => (
              <li key={agent.id} className="settings-row" aria-label={agent.name}>
                <div className="row-text">
                  <strong>{agent.name}</strong>
                  <span className="muted small">
                    {agent.persona || "No persona"} · {agentToolsText(agent)}
                  </span>
                </div>
                <div className="row-buttons">
                  <button
                    type="button"
                    aria-label={`Edit ${agent.name}`}
                    onClick={() => setEditing({ kind: "edit", id: agent.id })}
                  >
                    Edit
                  </button>
                  <button
                    type="button"
                    aria-label={`Publish ${agent.name}`}
                    onClick={() => setEditing({ kind: "publish", id: agent.id })}
                  >
                    Publish
                  </button>
                  <button
                    type="button"
                    aria-label={`Delete ${agent.name}`}
                    onClick={() => {
                      if (editing && "id" in editing && editing.id === agent.id) setEditing(null);
                      void store.agents.remove(agent.id);
                      document.getElementById("agents-title")?.focus();
                    }}
                  >
                    Delete
                  </button>
                </div>
                {publishedAgent?.id === agent.id && (
                  <PublishForm
                    agent={agent}
                    onPublish={(options) => store.publishAgent(agent, options)}
                    inOrg={records.org !== null}
                    onCancel={() => setEditing(null)}
                    onPublished={() => setEditing(null)}
                  />
                )}
              </li>
            ))}
          </ul>
        )}
      </SettingsBlock>
      <SettingsBlock
        id="templates"
        title="Templates"
        text="Agents other people have shared. Installing one creates a local agent and adds any scheduled tasks it comes with."
        action={
          <button type="button" onClick={() => void store.reloadTemplates()}>
            Refresh
          </button>
        }
      >
        {records.templatesError !== null ? (
          <p className="settings-error">Couldn’t load templates: {records.templatesError}</p>
        ) : records.templates.length === 0 ? (
          <p className="muted">No templates published yet.</p>
        ) : (
          <ul className="settings-list">
            {records.templates.map((template) => (
              <li key={template.id} className="settings-row" aria-label={template.name}>
                <div className="row-text">
                  <strong>{template.name}</strong>
                  <span className="muted small">
                    {template.description} · {template.installs} installs
                  </span>
                </div>
                <div className="row-buttons">
                  <button
                    type="button"
                    aria-label={`Install ${template.name}`}
                    disabled={!agentsRead}
                    onClick={() => void store.installTemplate(template)}
                  >
                    Install
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </SettingsBlock>
    </>
  );
}
