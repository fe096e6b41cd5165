import { splitThinking } from "./split-thinking";

export interface AnswerParts {
  content: string;
  reasoning: string;
  reasoningMs: number | undefined;
}

/**
 * Collects the text of one attempt and splits it into reasoning and answer after every piece.
 * `reasoningMs` is fixed the first time the reasoning closes.
 */
export class AnswerAccumulator {
  private buffer = "";
  private startedAt: number;
  private reasoningMs: number | undefined;

  constructor(private readonly now: () => number) {
    this.startedAt = now();
  }

  add(piece: string): AnswerParts {
    this.buffer += piece;
    const split = splitThinking(this.buffer);
    if (split.closed && this.reasoningMs === undefined) this.reasoningMs = this.now() - this.startedAt;
    return { content: split.answer, reasoning: split.reasoning, reasoningMs: this.reasoningMs };
  }

  /** Forgets the attempt's text and starts the thinking timer again. */
  restart(): void {
    this.buffer = "";
    this.reasoningMs = undefined;
    this.startedAt = this.now();
  }
}
