export interface LlamaReply {
  content?: string;
  toolCalls?: Array<{ name: string; arguments?: unknown; id?: string }>;
  finishReason?: string;
  status?: number;
  body?: string;
  when?: string;
  reasoning?: string;
  reasoningFormat?: "think" | "reasoning_content";
}

export interface LlamaServer {
  port: number;
  baseUrl: string;
  /** Every chat request body, in order. */
  requests: any[];
  close(): Promise<void>;
}

export function startLlamaServer(options?: {
  port?: number;
  host?: string;
  script?:
    LlamaReply[] | { replies: LlamaReply[]; loadingMs?: number; reasoningFormat?: "think" | "reasoning_content" };
  loadingMs?: number;
  /** When set, every request but /health needs `Authorization: Bearer <apiKey>` (401 otherwise). */
  apiKey?: string;
  /** A pause before each streamed piece after the first. */
  pieceMs?: number;
  /** Chat requests answered at once; later ones wait for a free slot (4 when not given). */
  parallel?: number;
  /** The context size that GET /props reports. */
  contextSize?: number;
}): Promise<LlamaServer>;
