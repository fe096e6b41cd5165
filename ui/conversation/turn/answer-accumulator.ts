import { splitThinking } from "./split-thinking";

export interface AnswerParts {
  content: string;
  reasoning: string;
  reasoningMs: number | undefined;
}

/**
 * Collects the text of one attempt and splits it into reasoning and answer after every piece.
 * Reasoning arrives either as "<think>" text at the start of the answer or as separate reasoning
 * pieces; it closes when "</think>" arrives, or for separate reasoning when the answer or a tool
 * call follows it. `reasoningMs` is fixed the first time the reasoning closes.
 */
export class AnswerAccumulator {
  private text = "";
  private separateReasoning = "";
  private separateReasoningEnded = false;
  /** Reasoning that comes after an answer piece or a tool call starts a new paragraph. */
  private reasoningInterrupted = false;
  private startedAt: number;
  private reasoningMs: number | undefined;

  constructor(private readonly now: () => number) {
    this.startedAt = now();
  }

  /** A piece of the answer text. */
  add(piece: string): AnswerParts {
    this.text += piece;
    if (this.separateReasoning !== "" && piece.trim() !== "") {
      this.separateReasoningEnded = true;
      this.reasoningInterrupted = true;
    }
    return this.parts();
  }

  /** A piece of reasoning sent apart from the answer. */
  addReasoning(piece: string): AnswerParts {
    if (this.reasoningInterrupted) {
      this.separateReasoning = `${this.separateReasoning.trimEnd()}\n\n${piece.trimStart()}`;
      this.reasoningInterrupted = false;
    } else {
      this.separateReasoning += piece;
    }
    return this.parts();
  }

  /** A tool call ends the reasoning before it; answers null when nothing changed. */
  endReasoning(): AnswerParts | null {
    if (this.separateReasoning === "") return null;
    this.reasoningInterrupted = true;
    if (this.separateReasoningEnded) return null;
    this.separateReasoningEnded = true;
    return this.parts();
  }

  /** Forgets the attempt's text and starts the thinking timer again. */
  restart(): void {
    this.text = "";
    this.separateReasoning = "";
    this.separateReasoningEnded = false;
    this.reasoningInterrupted = false;
    this.reasoningMs = undefined;
    this.startedAt = this.now();
  }

  private parts(): AnswerParts {
    const split = splitThinking(this.text);
    const closed = split.closed || this.separateReasoningEnded;
    if (closed && this.reasoningMs === undefined) this.reasoningMs = this.now() - this.startedAt;
    const reasoning = [this.separateReasoning.trim(), split.reasoning].filter((r) => r !== "").join("\n\n");
    return { content: split.answer, reasoning, reasoningMs: this.reasoningMs };
  }
}
